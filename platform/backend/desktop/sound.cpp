#include "platform/backend/desktop/sound.h"

#include <FL/Fl.H>
#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/backend/desktop/desktop.h"
#include "platform/base/files.h"
#include "platform/media/soundfile.h"
#include "platform/run/run.h"

namespace platform::desktop {

namespace {

// General MIDI soundfonts, the small one first: FluidSynth reads the whole font at each load.
constexpr const char* kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// A wave file the stream decoder does not take (ADPCM) is converted whole into memory, at
// 44.1 kHz stereo 16-bit: up to this long.
constexpr std::int64_t kMaxConvertedMs = std::int64_t(25) * 60 * 1000;

bool Readable(const std::string& path) {
  return IsRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
}

// SDL's hooks carry no pointer of ours: the output is the one of the run's back end.
AudioOutput* TheAudioOutput() {
  if (!HasCurrentRun()) return nullptr;
  auto* backend = dynamic_cast<DesktopBackend*>(&CurrentRun().Sound());
  return backend ? &backend->Audio() : nullptr;
}

void MusicEndedOnMainThread(void*) {
  try {
    if (AudioOutput* output = TheAudioOutput()) output->Ended(-1);
  } catch (...) {
    // Nothing crosses the toolkit's callback; the sound stays as it was.
  }
}

void ChannelEndedOnMainThread(void* channel) {
  try {
    if (AudioOutput* output = TheAudioOutput())
      output->Ended(int(reinterpret_cast<std::intptr_t>(channel)));
  } catch (...) {
    // As above.
  }
}

// These run on SDL's audio thread with the audio lock held: no Mix_ call, only a wake-up of
// the main loop.
void SDLCALL OnMusicFinished() {
  Fl::awake(&MusicEndedOnMainThread, nullptr);
}
void SDLCALL OnChannelFinished(int channel) {
  Fl::awake(&ChannelEndedOnMainThread, reinterpret_cast<void*>(std::intptr_t(channel)));
}

// The audio thread is stopped before the process's files are closed (the disk driver writes
// through one).
void CloseAudioAtExit() {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
  Mix_HookMusicFinished(nullptr);
  Mix_ChannelFinished(nullptr);
  Mix_HaltMusic();
  Mix_HaltChannel(-1);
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
    std::optional<media::SoundInfo> info;
    if (kind) {
      info = media::ProbeSoundFile(linuxPath, *kind, why);
      if (!info) return false;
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
    if (!music_ && kind == media::SoundKind::Wave && info->lengthMs <= kMaxConvertedMs)
      chunk_ = Mix_LoadWAV(linuxPath.c_str());
    if (!music_ && !chunk_) {
      if (why) *why = Mix_GetError();
      return false;
    }
    mode_ = media::DeviceMode::Stopped;
    return true;
  }

  bool Play(EndHandler onEnd) override {
    if (!music_ && !chunk_) return false;
    Stop();
    if (output_.playing_ && output_.playing_ != this) output_.playing_->Stop();
    if (music_) {
      if (Mix_PlayMusic(music_, 0) != 0) return false;
    } else {
      channel_ = Mix_PlayChannel(-1, chunk_, 0);
      if (channel_ < 0) return false;
    }
    onEnd_ = std::move(onEnd);
    mode_ = media::DeviceMode::Playing;
    output_.playing_ = this;
    return true;
  }

  void Stop() override {
    if (mode_ != media::DeviceMode::Playing) return;
    output_.Halt(channel_);
    Finished(false);
  }

  void Close() override {
    Stop();
    if (music_) Mix_FreeMusic(music_);
    if (chunk_) Mix_FreeChunk(chunk_);
    music_ = nullptr;
    chunk_ = nullptr;
    mode_ = media::DeviceMode::NotReady;
  }

  media::DeviceMode Mode() const override { return mode_; }

  // The channel its chunk plays on; -1 for the music stream.
  int Channel() const { return music_ ? -1 : channel_; }

  void Finished(bool completed) {
    if (mode_ != media::DeviceMode::Playing) return;
    mode_ = media::DeviceMode::Stopped;
    channel_ = -1;
    if (output_.playing_ == this) output_.playing_ = nullptr;
    EndHandler handler = std::move(onEnd_);
    onEnd_ = nullptr;
    if (handler) handler(completed);
  }

 private:
  AudioOutput& output_;
  Mix_Music* music_ = nullptr;  // streamed
  Mix_Chunk* chunk_ = nullptr;  // or converted whole
  int channel_ = -1;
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
  Mix_ChannelFinished(&OnChannelFinished);
  std::atexit(&CloseAudioAtExit);
  state_ = State::Open;
  return true;
}

std::unique_ptr<media::SoundDevice> AudioOutput::CreateDevice() {
  return std::make_unique<SdlSoundDevice>(*this);
}

void AudioOutput::Halt(int channel) {
  // Halting calls the finished hooks at once, on this thread; the stop is reported by the
  // device that stops instead.
  if (channel < 0) {
    Mix_HookMusicFinished(nullptr);
    Mix_HaltMusic();
    Mix_HookMusicFinished(&OnMusicFinished);
  } else {
    Mix_ChannelFinished(nullptr);
    Mix_HaltChannel(channel);
    Mix_ChannelFinished(&OnChannelFinished);
  }
}

void AudioOutput::Ended(int channel) {
  // A wake-up that comes after its play was stopped finds another play running, or none.
  if (!playing_ || playing_->Channel() != channel) return;
  const bool stillPlaying = channel < 0 ? Mix_PlayingMusic() != 0 : Mix_Playing(channel) != 0;
  if (!stillPlaying) playing_->Finished(true);
}

}  // namespace platform::desktop
