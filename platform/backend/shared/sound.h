// Sound on the desktop: SDL2_mixer, audio only (the back end owns the loop: the toolkit's on
// X11, its own on Wayland). Files play on the music stream; wave files it does not decode
// (ADPCM) are converted whole and play on a channel; MIDI is rendered by FluidSynth on a thread
// of its own and hooked onto the music stream (midi_stream.h). The end of a play is noticed on
// SDL's audio thread and handed to the main thread through the loop's wake-up (AudioLoop); the
// device's end handler runs there, once per play.
//
// The audio device is open only while there is something to hear: SDL's audio thread mixes
// (silence included) for as long as the device is open, so the output closes it shortly after
// the last play and its tail have ended, and opens it again for the next play.
#pragma once

#include <SDL_mixer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/shared/midi_stream.h"
#include "platform/media/device.h"

namespace platform::shared {

class SdlSoundDevice;
class AudioOutput;
struct MidiSource;

// What the sound output needs of the loop of the back end it plays for.
class AudioLoop {
 public:
  virtual ~AudioLoop() = default;
  // From SDL's audio thread (or any other): `fn(data)` runs on the main thread soon.
  virtual void Awake(void (*fn)(void*), void* data) = 0;
  // On the main thread: `fn(data)` runs there once, `seconds` from now; Cancel forgets it.
  virtual void After(double seconds, void (*fn)(void*), void* data) = 0;
  virtual void Cancel(void (*fn)(void*), void* data) = 0;
};

// A back end that plays through the output: the main thread finds it through the run.
class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual AudioOutput& Audio() = 0;
};

class AudioOutput {
 public:
  explicit AudioOutput(AudioLoop& loop) : loop_(loop) {}
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the audio device when it is closed; false (with the reason) when there is none,
  // then and for the rest of the run.
  bool Ready(std::string* why);
  // The General MIDI soundfont in use; empty when none is installed (known once Ready).
  const std::string& SoundFont() const { return soundFont_; }

  std::unique_ptr<media::SoundDevice> CreateDevice();

  // On the main thread, after SDL said that the music stream (-1) or a channel ended.
  void Ended(int channel);
  // On the main thread, after the MIDI stream of the play `serial` told `event`.
  void StreamEvent(MidiStream::Event event, std::uint32_t serial);

 private:
  friend class SdlSoundDevice;
  // Halts the stream (-1) or a channel without the finished hooks (a stop is reported by the
  // one who stops).
  void Halt(int channel);
  // Halts whatever still sounds: the fading tail of an ended play.
  void HaltAll();
  // A MIDI file with a synthesiser for it; nullptr with the reason.
  std::unique_ptr<MidiSource> LoadMidi(const std::string& linuxPath, std::string* why);
  // Starts a MIDI play on the music stream: its serial, 0 when it cannot start. The play is
  // over when the audio thread has taken its length (FluidSynth's player reports its end only
  // once its last voices have died away and two seconds more); its notes fade out after that.
  std::uint32_t PlayMidi(MidiSource& source, std::int64_t lengthMs);
  // Takes the MIDI stream off the music stream and stops it, without waiting for its renderer.
  void UnhookStream();
  // Closes the device a little later when nothing sounds by then (the last buffers drain).
  void SleepSoon();
  static void SleepTimeout(void* self);
  void SleepIfIdle();
  void CloseDevice();

  AudioLoop& loop_;
  enum class State { Closed, Open, Failed };
  State state_ = State::Closed;
  std::string failure_;
  std::string soundFont_;
  bool mixerStarted_ = false;
  bool sleepPending_ = false;
  SdlSoundDevice* playing_ = nullptr;
  std::vector<SdlSoundDevice*> devices_;  // every device alive, so all is freed before closing
  Mix_Music* streamMusic_ = nullptr;      // the music last started on the stream
  std::shared_ptr<MidiStream> stream_;    // the MIDI hooked onto the stream
  std::shared_ptr<MidiSynths> synths_;    // made at the first MIDI file
  std::uint32_t lastSerial_ = 0;
  // The device's, as opened.
  int rate_ = 44100;
  int channels_ = 2;
  Uint16 format_ = AUDIO_S16SYS;
};

}  // namespace platform::shared
