#include "platform/backend/shared/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/backend/shared/midi_stream.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/media/soundfile.h"
#include "platform/run/run.h"

namespace platform::shared {

namespace {

// General MIDI soundfonts, the small one first: FluidSynth reads the whole font at each load.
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

constexpr int kRate = 44100;
constexpr int kBufferFrames = 1024;

// A wave file the stream decoder does not take (ADPCM) is converted whole into memory, at
// 44.1 kHz stereo 16-bit: up to this long.
constexpr std::int64_t kMaxConvertedMs = std::int64_t(25) * 60 * 1000;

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

void StreamEventOnMainThread(void* packed) {
  try {
    const auto bits = reinterpret_cast<std::uintptr_t>(packed);
    if (AudioOutput* output = TheAudioOutput())
      output->StreamEvent(MidiStream::Event(bits & 1), std::uint32_t(bits >> 1));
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
void SDLCALL OnStreamMix(void* stream, Uint8* out, int bytes) {
  static_cast<MidiStream*>(stream)->Fill(out, bytes);
}
void OnStreamEvent(MidiStream::Event event, std::uint32_t serial) {
  const std::uintptr_t bits = std::uintptr_t(serial) << 1 | std::uintptr_t(event);
  WakeMainThread(&StreamEventOnMainThread, reinterpret_cast<void*>(bits));
}

void Unhook() {
  Mix_HookMusicFinished(nullptr);
  Mix_ChannelFinished(nullptr);
  Mix_HookMusic(nullptr, nullptr);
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

// A MIDI file loaded for play: its bytes, and a synthesiser with the soundfont loaded for the
// next play (each play takes one).
struct MidiSource {
  std::string file;
  std::unique_ptr<MidiSynth> synth;
};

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
    if (!Loaded() && (!output_.Ready(nullptr) || !Load(path_, nullptr))) {
      output_.SleepSoon();
      return false;
    }
    output_.HaltAll();
    serial_ = 0;
    if (midi_) {
      serial_ = output_.PlayMidi(*midi_, lengthMs_);
      if (serial_ == 0) {
        output_.SleepSoon();
        return false;
      }
    } else if (music_) {
      Mix_VolumeMusic(MIX_MAX_VOLUME);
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
    const bool hadData = Loaded();
    Free();
    path_.clear();
    kind_.reset();
    mode_ = media::DeviceMode::NotReady;
    if (hadData) output_.SleepSoon();
  }

  media::DeviceMode Mode() const override { return mode_; }

  // The channel its chunk plays on; -1 for the music stream.
  int Channel() const { return chunk_ ? channel_ : -1; }
  // The serial of its MIDI play; 0 for none.
  std::uint32_t Serial() const { return serial_; }

  void Finished(bool completed) {
    if (mode_ != media::DeviceMode::Playing) return;
    mode_ = media::DeviceMode::Stopped;
    channel_ = -1;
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
    // The synthesiser, soundfont loaded, serves the next play of any file.
    if (midi_ && midi_->synth) output_.synths_->Give(std::move(midi_->synth));
    midi_.reset();
  }

 private:
  bool Loaded() const { return music_ || chunk_ || midi_; }

  bool Load(const std::string& linuxPath, std::string* why) {
    if (kind_ == media::SoundKind::Midi) {
      midi_ = output_.LoadMidi(linuxPath, why);
      return midi_ != nullptr;
    }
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
  std::int64_t lengthMs_ = -1;        // as the probe measured it; -1 for other kinds
  Mix_Music* music_ = nullptr;        // streamed
  Mix_Chunk* chunk_ = nullptr;        // or converted whole
  std::unique_ptr<MidiSource> midi_;  // or rendered from MIDI
  int channel_ = -1;
  std::uint32_t serial_ = 0;
  media::DeviceMode mode_ = media::DeviceMode::NotReady;
  EndHandler onEnd_;
};

AudioOutput::~AudioOutput() {
  if (sleepPending_) loop_.Cancel(&AudioOutput::SleepTimeout, this);
  if (state_ == State::Open) CloseAudioAtExit();
  if (stream_) stream_->Stop();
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
  // SDL's own SIGINT and SIGTERM handlers would only post a quit event, which nobody reads:
  // the back end's end the run (shared/signals.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
  channels_ = channels;
  format_ = format;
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
    UnhookStream();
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

std::unique_ptr<MidiSource> AudioOutput::LoadMidi(const std::string& linuxPath, std::string* why) {
  if (format_ != AUDIO_S16SYS) {
    if (why) *why = "the sound device does not take 16-bit samples for MIDI";
    return nullptr;
  }
  auto file = ReadWholeFile(linuxPath, media::kMaxSoundFileBytes);
  if (!file) {
    if (why) *why = "the MIDI file cannot be read";
    return nullptr;
  }
  if (!synths_) synths_ = std::make_shared<MidiSynths>();
  auto source = std::make_unique<MidiSource>();
  source->file = std::move(*file);
  source->synth = synths_->Take(soundFont_, rate_, why);
  if (!source->synth) return nullptr;
  return source;
}

std::uint32_t AudioOutput::PlayMidi(MidiSource& source, std::int64_t lengthMs) {
  if (!source.synth) source.synth = synths_->Take(soundFont_, rate_, nullptr);
  if (!source.synth || !source.synth->Start(source.file)) return 0;
  if (++lastSerial_ == 0) ++lastSerial_;
  MidiStream::Setup setup;
  setup.lengthFrames = lengthMs < 0 ? -1 : lengthMs * rate_ / 1000;
  setup.releaseFrames = std::int64_t(kReleaseMs) * rate_ / 1000;
  setup.channels = channels_;
  setup.serial = lastSerial_;
  setup.notify = &OnStreamEvent;
  std::shared_ptr<MidiStream> stream = MidiStream::Start(std::move(source.synth), synths_, setup);
  if (!stream) return 0;
  stream_ = stream;
  Mix_HookMusic(&OnStreamMix, stream.get());
  return lastSerial_;
}

void AudioOutput::UnhookStream() {
  if (!stream_) return;
  // Once this returns the audio callback no longer sees the stream; it waits at most for the
  // callback in progress, which only copies.
  Mix_HookMusic(nullptr, nullptr);
  stream_->Stop();
  stream_.reset();
}

void AudioOutput::StreamEvent(MidiStream::Event event, std::uint32_t serial) {
  if (event == MidiStream::Event::SequenceEnded) {
    // The play is over; its released notes fade out on the stream.
    if (playing_ && serial != 0 && playing_->Serial() == serial) playing_->Finished(true);
    return;
  }
  if (stream_ && stream_->Serial() == serial) UnhookStream();
  SleepSoon();
}

void AudioOutput::Ended(int channel) {
  // A wake-up that comes after its play was stopped finds another play running, or none.
  if (playing_ && playing_->Channel() == channel) {
    const bool stillPlaying = channel < 0 ? Mix_PlayingMusic() != 0 : Mix_Playing(channel) != 0;
    if (!stillPlaying) playing_->Finished(true);
  }
  SleepSoon();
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
  if (stream_ || Mix_PlayingMusic() || Mix_Playing(-1) > 0) return;  // a tail still fading
  CloseDevice();
}

void AudioOutput::CloseDevice() {
  UnhookStream();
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
