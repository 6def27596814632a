// Sound on the desktop: SDL2_mixer, audio only (the toolkit owns the loop). Files play on the
// music stream; wave files it does not decode (ADPCM) are converted whole and play on a
// channel. The end of a play is noticed on SDL's audio thread and handed to the main thread
// through Fl::awake; the device's end handler runs there, once per play.
#pragma once

#include <memory>
#include <string>

#include "platform/media/device.h"

typedef struct _Mix_Music Mix_Music;

namespace platform::desktop {

class SdlSoundDevice;

class AudioOutput {
 public:
  AudioOutput() = default;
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

  enum class State { Closed, Open, Failed };
  State state_ = State::Closed;
  std::string failure_;
  std::string soundFont_;
  SdlSoundDevice* playing_ = nullptr;
};

}  // namespace platform::desktop
