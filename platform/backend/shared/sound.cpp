#include "platform/backend/shared/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/media/soundfile.h"
#include "platform/run/run.h"

namespace platform::shared {

namespace {

// General MIDI soundfonts, the small one first: the font's samples are read once (KeptSoundFont).
// Each is looked for in the data folders (platform/base/install.h): the install prefix's
// share/ first, then the user's and the system's.
constexpr const char* kSoundFonts[] = {
    "sounds/sf2/TimGM6mb.sf2",
    "sounds/sf3/default-GM.sf3",
    "sounds/sf2/default-GM.sf2",
    "sounds/sf2/FluidR3_GM.sf2",
};

// Where no sound server and no session bus run, the sound starts neither. SDL tries the sound
// servers' drivers first, whose libraries make their folders in the home folder (and may start
// the server); its audio thread asks for real-time priority over D-Bus, which, with no bus,
// starts dbus-launch and a dbus-daemon that outlive the program. So SDL gets ALSA when no server
// runs (unless SDL_AUDIODRIVER chooses), and the session bus is switched off for this process
// when there is none. Called before SDL opens its sound for the first time.
void KeepSoundFromStartingServices() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  auto inRuntime = [runtime](const char* name) {
    return runtime && runtime[0] == '/' && PathExists(JoinPath(runtime, name));
  };
  if (!set("DBUS_SESSION_BUS_ADDRESS") && !inRuntime("bus"))
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  const bool server = set("PULSE_SERVER") || set("PIPEWIRE_REMOTE") || inRuntime("pulse/native") ||
                      inRuntime("pipewire-0");
  if (!server) SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
}

}  // namespace

// FluidSynth shares a soundfont's samples between the synthesisers of a process while one of
// them holds the font, and SDL_mixer makes a synthesiser of its own for each MIDI file it loads,
// which would read the whole font again at each play: a synthesiser of ours holds the font from
// the first MIDI on, so a MIDI that starts at a tick finds its samples in memory.
struct KeptSoundFont {
  explicit KeptSoundFont(const std::string& font) {
    // FluidSynth loads a font's samples in an OpenMP team as large as the machine, whose threads
    // then spin on after each load: one thread (this one) loads a font as fast, and nothing spins.
    if (void* openmp = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
      using SetThreads = void (*)(int);
      if (auto set = reinterpret_cast<SetThreads>(::dlsym(openmp, "omp_set_num_threads"))) set(1);
      ::dlclose(openmp);
    }
    settings = new_fluid_settings();
    if (!settings) return;
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    synth = new_fluid_synth(settings);
    if (synth) fluid_synth_sfload(synth, font.c_str(), 0);
  }
  ~KeptSoundFont() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
  KeptSoundFont(const KeptSoundFont&) = delete;
  KeptSoundFont& operator=(const KeptSoundFont&) = delete;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
};

namespace {

constexpr int kRate = 44100;
constexpr int kBufferFrames = 1024;

// A wave file the stream decoder does not take (ADPCM) is converted whole into memory, at
// 44.1 kHz stereo 16-bit: up to this long.
constexpr std::int64_t kMaxConvertedMs = std::int64_t(25) * 60 * 1000;

// MIDI plays at FluidSynth's own level (its default gain, as `fluidsynth -F` renders), and
// everything else at the file's own. SDL_mixer turns the music volume v into the synthesiser's
// gain v * 1.2 / MIX_MAX_VOLUME (v / MIX_MAX_VOLUME from 2.8 on), so its default volume is a
// gain of 1.2, six times FluidSynth's, and ordinary General MIDI files clip.
constexpr double kSynthGain = 0.2;

int MidiVolume() {
  const SDL_version* v = Mix_Linked_Version();
  const bool before28 = SDL_VERSIONNUM(v->major, v->minor, v->patch) < SDL_VERSIONNUM(2, 8, 0);
  const double fullGain = before28 ? 1.2 : 1.0;
  return int(kSynthGain / fullGain * MIX_MAX_VOLUME + 0.5);
}

// After the last event of a MIDI sequence its notes still sound as they are released; they
// fade out over this long (FluidSynth alone would let some instruments ring for seconds).
constexpr int kReleaseMs = 1000;

// How long the device stays open after the last sound ended, so that what the driver still
// holds reaches the speaker before it closes.
constexpr double kDrainSeconds = 0.25;

bool Readable(const std::string& path) {
  return IsRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
}

// SDL's hooks carry no pointer of ours: the output is the one of the run's back end.
AudioOutput* TheAudioOutput() {
  if (!HasCurrentRun()) return nullptr;
  auto* host = dynamic_cast<AudioHost*>(&CurrentRun().Sound());
  return host ? &host->Audio() : nullptr;
}

// For the same reason the loop the finished hooks wake is kept here while an output lives:
// SDL's audio thread reads it, the main thread sets and clears it.
std::atomic<AudioLoop*> hookLoop{nullptr};

void WakeMainThread(void (*fn)(void*), void* data) {
  if (AudioLoop* loop = hookLoop.load()) loop->Awake(fn, data);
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

void SequenceEndedOnMainThread(void* serial) {
  try {
    if (AudioOutput* output = TheAudioOutput())
      output->SequenceEnded(std::uint32_t(reinterpret_cast<std::uintptr_t>(serial)));
  } catch (...) {
    // As above.
  }
}

// These run on SDL's audio thread with the audio lock held: no Mix_ call, only a wake-up of
// the main loop.
void SDLCALL OnMusicFinished() {
  WakeMainThread(&MusicEndedOnMainThread, nullptr);
}
void SDLCALL OnChannelFinished(int channel) {
  WakeMainThread(&ChannelEndedOnMainThread, reinterpret_cast<void*>(std::intptr_t(channel)));
}
void SDLCALL OnMixed(void* output, Uint8*, int bytes) {
  static_cast<AudioOutput*>(output)->Mixed(bytes);
}

void Unhook() {
  Mix_HookMusicFinished(nullptr);
  Mix_ChannelFinished(nullptr);
  Mix_SetPostMix(nullptr, nullptr);
}

// The audio thread is stopped before the process's files are closed (the disk driver writes
// through one).
void CloseAudioAtExit() {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
  Unhook();
  Mix_HaltMusic();
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

class SdlSoundDevice : public media::SoundDevice {
 public:
  explicit SdlSoundDevice(AudioOutput& output) : output_(output) {
    output_.devices_.push_back(this);
  }
  ~SdlSoundDevice() override {
    Close();
    auto& all = output_.devices_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }

  bool Open(const std::string& linuxPath, std::string* why) override {
    Close();
    // Wave and MIDI files are checked as every back end checks them, so a file that is not
    // what its name says fails here too; other kinds are left to the decoders.
    auto checked = media::CheckSoundFile(linuxPath, /*otherKinds=*/true, why);
    if (!checked) return false;
    const auto kind = checked->kind;
    if (!output_.Ready(why)) return false;
    if (kind == media::SoundKind::Midi && output_.SoundFont().empty()) {
      if (why) *why = "no General MIDI soundfont is installed";
      output_.SleepSoon();
      return false;
    }
    kind_ = kind;
    lengthMs_ = checked->lengthMs;
    if (!Load(linuxPath, why)) {
      kind_.reset();
      output_.SleepSoon();
      return false;
    }
    path_ = linuxPath;
    mode_ = media::DeviceMode::Stopped;
    return true;
  }

  bool Play(EndHandler onEnd) override {
    if (path_.empty()) return false;
    Stop();
    if (output_.playing_ && output_.playing_ != this) output_.playing_->Stop();
    // The device may have closed since the file was opened, taking what was loaded with it.
    if (!music_ && !chunk_ && (!output_.Ready(nullptr) || !Load(path_, nullptr))) {
      output_.SleepSoon();
      return false;
    }
    output_.HaltAll();
    if (music_) {
      Mix_VolumeMusic(kind_ == media::SoundKind::Midi ? MidiVolume() : MIX_MAX_VOLUME);
      if (Mix_PlayMusic(music_, 0) != 0) {
        output_.SleepSoon();
        return false;
      }
      output_.streamMusic_ = music_;
    } else {
      channel_ = Mix_PlayChannel(-1, chunk_, 0);
      if (channel_ < 0) {
        output_.SleepSoon();
        return false;
      }
    }
    serial_ = 0;
    if (music_ && kind_ == media::SoundKind::Midi) serial_ = output_.ArmSequenceEnd(lengthMs_);
    onEnd_ = std::move(onEnd);
    mode_ = media::DeviceMode::Playing;
    output_.playing_ = this;
    return true;
  }

  void Stop() override {
    if (mode_ != media::DeviceMode::Playing) return;
    output_.Halt(channel_);
    Finished(false);
    output_.SleepSoon();
  }

  void Close() override {
    Stop();
    const bool hadData = music_ || chunk_;
    Free();
    path_.clear();
    kind_.reset();
    mode_ = media::DeviceMode::NotReady;
    if (hadData) output_.SleepSoon();
  }

  media::DeviceMode Mode() const override { return mode_; }

  // The channel its chunk plays on; -1 for the music stream.
  int Channel() const { return music_ ? -1 : channel_; }
  // The serial of its armed sequence end; 0 for none.
  std::uint32_t Serial() const { return serial_; }

  void Finished(bool completed) {
    if (mode_ != media::DeviceMode::Playing) return;
    mode_ = media::DeviceMode::Stopped;
    channel_ = -1;
    if (serial_ != 0) output_.DisarmSequenceEnd();
    serial_ = 0;
    if (output_.playing_ == this) output_.playing_ = nullptr;
    EndHandler handler = std::move(onEnd_);
    onEnd_ = nullptr;
    if (handler) handler(completed);
  }

  // Frees what was loaded (before the device closes); the file stays open and is loaded
  // again at the next play.
  void Free() {
    if (music_) {
      // Freeing the music that fades on the stream would wait for the fade.
      if (output_.streamMusic_ == music_) {
        output_.Halt(-1);
        output_.streamMusic_ = nullptr;
      }
      Mix_FreeMusic(music_);
    }
    if (chunk_) Mix_FreeChunk(chunk_);
    music_ = nullptr;
    chunk_ = nullptr;
  }

 private:
  bool Load(const std::string& linuxPath, std::string* why) {
    if (kind_ == media::SoundKind::Midi && !output_.keptFont_ && !output_.SoundFont().empty())
      output_.keptFont_ = std::make_shared<KeptSoundFont>(output_.SoundFont());
    music_ = Mix_LoadMUS(linuxPath.c_str());
    if (!music_ && kind_ == media::SoundKind::Wave && lengthMs_ <= kMaxConvertedMs)
      chunk_ = Mix_LoadWAV(linuxPath.c_str());
    if (!music_ && !chunk_) {
      if (why) *why = Mix_GetError();
      return false;
    }
    return true;
  }

  AudioOutput& output_;
  std::string path_;  // empty while not open
  std::optional<media::SoundKind> kind_;
  std::int64_t lengthMs_ = -1;  // as the probe measured it; -1 for other kinds
  Mix_Music* music_ = nullptr;  // streamed
  Mix_Chunk* chunk_ = nullptr;  // or converted whole
  int channel_ = -1;
  std::uint32_t serial_ = 0;
  media::DeviceMode mode_ = media::DeviceMode::NotReady;
  EndHandler onEnd_;
};

AudioOutput::~AudioOutput() {
  if (sleepPending_) loop_.Cancel(&AudioOutput::SleepTimeout, this);
  if (state_ == State::Open) CloseAudioAtExit();
  AudioLoop* mine = &loop_;
  hookLoop.compare_exchange_strong(mine, nullptr);
}

bool AudioOutput::Ready(std::string* why) {
  if (state_ == State::Open) return true;
  if (state_ == State::Failed) {
    if (why) *why = failure_;
    return false;
  }
  if (!mixerStarted_) KeepSoundFromStartingServices();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failure_ = std::string("no sound device: ") + SDL_GetError();
  } else if (Mix_OpenAudio(kRate, MIX_DEFAULT_FORMAT, 2, kBufferFrames) != 0) {
    failure_ = std::string("no sound device: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (!failure_.empty()) {
    state_ = State::Failed;
    if (why) *why = failure_;
    return false;
  }
  int rate = kRate, channels = 2;
  Uint16 format = MIX_DEFAULT_FORMAT;
  Mix_QuerySpec(&rate, &format, &channels);
  rate_ = rate;
  frameBytes_ = std::max(1, channels * int(SDL_AUDIO_BITSIZE(format)) / 8);
  mixedFrames_ = 0;
  armedSerial_ = 0;
  if (!mixerStarted_) {
    mixerStarted_ = true;
    Mix_Init(MIX_INIT_MID | MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_FLAC);
    // A soundfont that is not there would load "fine" and play silence.
    for (const char* name : kSoundFonts) {
      for (const std::string& dir : DataDirs()) {
        const std::string font = JoinPath(dir, name);
        if (Readable(font)) {
          soundFont_ = font;
          break;
        }
      }
      if (!soundFont_.empty()) break;
    }
    std::atexit(&CloseAudioAtExit);
  }
  if (!soundFont_.empty()) Mix_SetSoundFonts(soundFont_.c_str());
  hookLoop.store(&loop_);
  Mix_HookMusicFinished(&OnMusicFinished);
  Mix_ChannelFinished(&OnChannelFinished);
  Mix_SetPostMix(&OnMixed, this);
  state_ = State::Open;
  return true;
}

std::unique_ptr<media::SoundDevice> AudioOutput::CreateDevice() {
  return std::make_unique<SdlSoundDevice>(*this);
}

void AudioOutput::Halt(int channel) {
  if (state_ != State::Open) return;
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

void AudioOutput::HaltAll() {
  if (state_ != State::Open) return;
  Halt(-1);
  Mix_ChannelFinished(nullptr);
  Mix_HaltChannel(-1);
  Mix_ChannelFinished(&OnChannelFinished);
}

std::uint32_t AudioOutput::ArmSequenceEnd(std::int64_t lengthMs) {
  if (lengthMs < 0) return 0;
  if (++lastSerial_ == 0) ++lastSerial_;
  armedSerial_.store(0);
  sequenceEndFrame_.store(mixedFrames_.load() + lengthMs * rate_.load() / 1000);
  armedSerial_.store(lastSerial_);
  return lastSerial_;
}

void AudioOutput::DisarmSequenceEnd() {
  armedSerial_.store(0);
}

void AudioOutput::Mixed(std::int64_t bytes) {
  const std::int64_t frames = bytes / frameBytes_.load();
  const std::int64_t total = mixedFrames_.fetch_add(frames) + frames;
  std::uint32_t serial = armedSerial_.load();
  if (serial == 0 || total < sequenceEndFrame_.load()) return;
  if (armedSerial_.compare_exchange_strong(serial, 0))
    loop_.Awake(&SequenceEndedOnMainThread, reinterpret_cast<void*>(std::uintptr_t(serial)));
}

void AudioOutput::Ended(int channel) {
  // A wake-up that comes after its play was stopped finds another play running, or none.
  if (playing_ && playing_->Channel() == channel) {
    const bool stillPlaying = channel < 0 ? Mix_PlayingMusic() != 0 : Mix_Playing(channel) != 0;
    if (!stillPlaying) playing_->Finished(true);
  }
  SleepSoon();
}

void AudioOutput::SequenceEnded(std::uint32_t serial) {
  if (!playing_ || serial == 0 || playing_->Serial() != serial) return;
  // The released notes fade out on the stream; the play itself is over.
  Mix_FadeOutMusic(kReleaseMs);
  playing_->Finished(true);
}

void AudioOutput::SleepSoon() {
  if (sleepPending_ || state_ != State::Open) return;
  sleepPending_ = true;
  loop_.After(kDrainSeconds, &AudioOutput::SleepTimeout, this);
}

void AudioOutput::SleepTimeout(void* self) {
  auto* output = static_cast<AudioOutput*>(self);
  output->sleepPending_ = false;
  try {
    output->SleepIfIdle();
  } catch (...) {
    // Nothing crosses the toolkit's callback; the device stays open until the next end.
  }
}

void AudioOutput::SleepIfIdle() {
  if (state_ != State::Open || playing_) return;
  if (Mix_PlayingMusic() || Mix_Playing(-1) > 0) return;  // a tail still fading
  CloseDevice();
}

void AudioOutput::CloseDevice() {
  for (SdlSoundDevice* device : devices_) device->Free();
  Unhook();
  Mix_HaltMusic();
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  // The audio subsystem goes too: some drivers keep a thread of their own while it is up.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  streamMusic_ = nullptr;
  state_ = State::Closed;
}

}  // namespace platform::shared
