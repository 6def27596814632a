// Sound on the desktop: SDL2_mixer, audio only (the back end owns the loop: the toolkit's on
// X11, its own on Wayland). Files play on the music stream; wave files it does not decode
// (ADPCM) are converted whole and play on a channel. The end of a play is noticed on SDL's
// audio thread and handed to the main thread through the loop's wake-up (AudioLoop); the
// device's end handler runs there, once per play.
#pragma once

#include <memory>
#include <string>

#include "platform/media/device.h"

typedef struct _Mix_Music Mix_Music;

namespace platform::desktop {

class SdlSoundDevice;
class AudioOutput;

// What the sound output needs of the loop of the back end it plays for.
class AudioLoop {
 public:
  virtual ~AudioLoop() = default;
  // From SDL's audio thread (or any other): `fn(data)` runs on the main thread soon.
  virtual void Awake(void (*fn)(void*), void* data) = 0;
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

  // Opens the audio device on first use; false (with the reason) when there is none, then and
  // for the rest of the run.
  bool Ready(std::string* why);
  // The General MIDI soundfont in use; empty when none is installed.
  const std::string& SoundFont() const { return soundFont_; }

  std::unique_ptr<media::SoundDevice> CreateDevice();

  // On the main thread, after SDL said that the music stream (-1) or a channel ended.
  void Ended(int channel);

 private:
  friend class SdlSoundDevice;
  // Halts the stream (-1) or a channel without the finished hooks (a stop is reported by the
  // one who stops).
  void Halt(int channel);

  AudioLoop& loop_;
  enum class State { Closed, Open, Failed };
  State state_ = State::Closed;
  std::string failure_;
  std::string soundFont_;
  SdlSoundDevice* playing_ = nullptr;
};

}  // namespace platform::desktop
