#include "platform/backend/desktop/sound.h"

#include <FL/Fl.H>
#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/backend/desktop/desktop.h"
#include "platform/base/files.h"
#include "platform/machine/machine.h"
#include "platform/media/soundfile.h"

namespace platform::desktop {

namespace {

// General MIDI soundfonts, the small one first: FluidSynth reads the whole font at each load.
constexpr const char* kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

bool Readable(const std::string& path) {
  return IsRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
}

void MusicEndedOnMainThread(void*) {
  try {
    if (auto* backend = dynamic_cast<DesktopBackend*>(&Machine::Get().GetBackend()))
      backend->Audio().MusicEnded();
  } catch (...) {
    // Nothing crosses the toolkit's callback; the sound stays as it was.
  }
}

// Runs on SDL's audio thread with the audio lock held: no Mix_ call here, only a wake-up.
void SDLCALL OnMusicFinished() { Fl::awake(&MusicEndedOnMainThread, nullptr); }

// The audio thread is stopped before the process's files are closed (the disk driver writes
// through one).
void CloseAudioAtExit() {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
  Mix_HookMusicFinished(nullptr);
  Mix_HaltMusic();
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

class SdlSoundDevice : public media::SoundDevice {
 public:
  explicit SdlSoundDevice(AudioOutput& output) : output_(output) {}
  ~SdlSoundDevice() override { Close(); }

  bool Open(const std::string& linuxPath, std::string* why) override {
    Close();
    // Wave and MIDI files are checked as every back end checks them, so a file that is not
    // what its name says fails here too; other kinds are left to the decoders.
    auto kind = media::SoundKindForExtension(linuxPath);
    if (kind) {
      if (!media::ProbeSoundFile(linuxPath, *kind, why)) return false;
    } else if (!Readable(linuxPath)) {
      if (why) *why = "file not found";
      return false;
    }
    if (!output_.Ready(why)) return false;
    if (kind == media::SoundKind::Midi && output_.SoundFont().empty()) {
      if (why) *why = "no General MIDI soundfont is installed";
      return false;
    }
    music_ = Mix_LoadMUS(linuxPath.c_str());
    if (!music_) {
      if (why) *why = Mix_GetError();
      return false;
    }
    mode_ = media::DeviceMode::Stopped;
    return true;
  }

  bool Play(EndHandler onEnd) override {
    if (!music_) return false;
    Stop();
    if (output_.playing_ && output_.playing_ != this) output_.playing_->Stop();
    if (Mix_PlayMusic(music_, 0) != 0) return false;
    onEnd_ = std::move(onEnd);
    mode_ = media::DeviceMode::Playing;
    output_.playing_ = this;
    return true;
  }

  void Stop() override {
    if (mode_ != media::DeviceMode::Playing) return;
    output_.Halt();
    Finished(false);
  }

  void Close() override {
    Stop();
    if (music_) {
      Mix_FreeMusic(music_);
      music_ = nullptr;
    }
    mode_ = media::DeviceMode::NotReady;
  }

  media::DeviceMode Mode() const override { return mode_; }

  void Finished(bool completed) {
    if (mode_ != media::DeviceMode::Playing) return;
    mode_ = media::DeviceMode::Stopped;
    if (output_.playing_ == this) output_.playing_ = nullptr;
    EndHandler handler = std::move(onEnd_);
    onEnd_ = nullptr;
    if (handler) handler(completed);
  }

 private:
  AudioOutput& output_;
  Mix_Music* music_ = nullptr;
  media::DeviceMode mode_ = media::DeviceMode::NotReady;
  EndHandler onEnd_;
};

AudioOutput::~AudioOutput() {
  if (state_ != State::Open) return;
  CloseAudioAtExit();
}

bool AudioOutput::Ready(std::string* why) {
  if (state_ == State::Open) return true;
  if (state_ == State::Failed) {
    if (why) *why = failure_;
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failure_ = std::string("no sound device: ") + SDL_GetError();
  } else if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    failure_ = std::string("no sound device: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (!failure_.empty()) {
    state_ = State::Failed;
    if (why) *why = failure_;
    return false;
  }
  Mix_Init(MIX_INIT_MID | MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_FLAC);
  // A soundfont that is not there would load "fine" and play silence.
  for (const char* font : kSoundFonts) {
    if (Readable(font)) {
      soundFont_ = font;
      Mix_SetSoundFonts(font);
      break;
    }
  }
  Mix_HookMusicFinished(&OnMusicFinished);
  std::atexit(&CloseAudioAtExit);
  state_ = State::Open;
  return true;
}

std::unique_ptr<media::SoundDevice> AudioOutput::CreateDevice() {
  return std::make_unique<SdlSoundDevice>(*this);
}

void AudioOutput::Halt() {
  // Mix_HaltMusic calls the finished hook at once, on this thread; the stop is reported by the
  // device that stops instead.
  Mix_HookMusicFinished(nullptr);
  Mix_HaltMusic();
  Mix_HookMusicFinished(&OnMusicFinished);
}

void AudioOutput::MusicEnded() {
  // A wake-up that comes after its play was stopped finds another play running (or none).
  if (playing_ && !Mix_PlayingMusic()) playing_->Finished(true);
}

}  // namespace platform::desktop
