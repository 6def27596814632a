#include "platform/backend/shared/midi_stream.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::shared {

namespace {

// FluidSynth loads a font's samples in an OpenMP team as large as the machine, whose threads
// then spin on after each load: on the loading thread alone a font loads as fast, and nothing
// spins while the program waits.
void LoadOnThisThreadAlone() {
  if (void* openmp = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(::dlsym(openmp, "omp_set_num_threads"))) set(1);
    ::dlclose(openmp);
  }
}

}  // namespace

std::unique_ptr<MidiSynth> MidiSynth::Load(const std::string& font, int rate, std::string* why) {
  LoadOnThisThreadAlone();
  std::unique_ptr<MidiSynth> synth(new MidiSynth);
  synth->font_ = font;
  synth->rate_ = rate;
  synth->settings_ = new_fluid_settings();
  if (synth->settings_) {
    fluid_settings_setnum(synth->settings_, "synth.sample-rate", rate);
    // The player's time is the frames rendered, not the wall clock: a render that falls behind
    // delays the music instead of skipping it.
    fluid_settings_setstr(synth->settings_, "player.timing-source", "sample");
    synth->synth_ = new_fluid_synth(synth->settings_);
  }
  if (!synth->synth_) {
    if (why) *why = "the MIDI synthesiser does not start";
    return nullptr;
  }
  if (fluid_synth_sfload(synth->synth_, font.c_str(), 1) == FLUID_FAILED) {
    if (why) *why = "the soundfont " + font + " does not load";
    return nullptr;
  }
  return synth;
}

MidiSynth::~MidiSynth() {
  if (player_) delete_fluid_player(player_);
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

bool MidiSynth::Start(std::string_view file) {
  Reset();
  player_ = new_fluid_player(synth_);
  if (!player_) return false;
  if (fluid_player_add_mem(player_, file.data(), file.size()) != FLUID_OK ||
      fluid_player_play(player_) != FLUID_OK) {
    Reset();
    return false;
  }
  return true;
}

void MidiSynth::Render(std::int16_t* out, int frames) {
  fluid_synth_write_s16(synth_, frames, out, 0, 2, out, 1, 2);
}

bool MidiSynth::PlayerDone() const {
  return !player_ || fluid_player_get_status(player_) == FLUID_PLAYER_DONE;
}

void MidiSynth::Reset() {
  if (player_) {
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
  }
  fluid_synth_system_reset(synth_);
}

MidiSynths::MidiSynths() {
  // FluidSynth tells on stderr of every voice it cannot allocate and every full queue: for a
  // dense file thousands of lines a second, for nobody. Its errors still show.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
}

std::unique_ptr<MidiSynth> MidiSynths::Take(const std::string& font, int rate, std::string* why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ && kept_->Font() == font && kept_->Rate() == rate) return std::move(kept_);
  }
  return MidiSynth::Load(font, rate, why);
}

void MidiSynths::Give(std::unique_ptr<MidiSynth> synth) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_ = std::move(synth);
}

MidiStream::MidiStream(std::unique_ptr<MidiSynth> synth, std::shared_ptr<MidiSynths> synths,
                       const Setup& setup)
    : synth_(std::move(synth)),
      synths_(std::move(synths)),
      setup_(setup),
      ring_(std::size_t(kRingFrames) * 2),
      endFrame_(setup.lengthFrames >= 0 ? setup.lengthFrames
                                        : std::numeric_limits<std::int64_t>::max()) {}

MidiStream::~MidiStream() = default;

std::shared_ptr<MidiStream> MidiStream::Start(std::unique_ptr<MidiSynth> synth,
                                              std::shared_ptr<MidiSynths> synths,
                                              const Setup& setup) {
  std::shared_ptr<MidiStream> stream(new MidiStream(std::move(synth), std::move(synths), setup));
  try {
    // Detached: nothing ever waits for a render. The thread holds the stream until it ends.
    std::thread(&MidiStream::RenderLoop, stream).detach();
  } catch (const std::system_error&) {
    stream->synth_->Reset();
    stream->synths_->Give(std::move(stream->synth_));
    return nullptr;
  }
  return stream;
}

void MidiStream::RenderLoop(std::shared_ptr<MidiStream> self) {
  MidiStream& s = *self;
  const std::int64_t fadeEnd = [&] {
    const std::int64_t length = s.setup_.lengthFrames;
    return length >= 0 ? length + s.setup_.releaseFrames : -1;
  }();
  while (!s.stopped_.load()) {
    const std::uint32_t seen = s.pokes_.load();
    const std::int64_t written = s.written_.load();
    // Nothing is rendered past the fade's end: the stream is silent from there.
    const bool full = written - s.read_.load() > kRingFrames - kBlockFrames;
    const bool past = fadeEnd >= 0 && written >= fadeEnd;
    if (full || past) {
      s.pokes_.wait(seen);
      continue;
    }
    // Blocks never wrap: the ring holds a whole number of them.
    s.synth_->Render(&s.ring_[std::size_t(written % kRingFrames) * 2], int(kBlockFrames));
    s.written_.store(written + kBlockFrames);
    if (s.setup_.lengthFrames < 0 &&
        s.endFrame_.load() == std::numeric_limits<std::int64_t>::max() && s.synth_->PlayerDone())
      s.endFrame_.store(written + kBlockFrames);
  }
  s.synth_->Reset();
  s.synths_->Give(std::move(s.synth_));
}

void MidiStream::Fill(Uint8* stream, int bytes) {
  if (stopped_.load() || fadedOut_.load()) return;
  const int channels = std::max(1, setup_.channels);
  const std::int64_t frames = bytes / (2 * channels);
  const std::int64_t read = read_.load();
  const std::int64_t n = std::min(frames, written_.load() - read);
  const std::int64_t end = endFrame_.load();
  const std::int64_t release = std::max<std::int64_t>(1, setup_.releaseFrames);
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  std::int64_t taken = 0;
  for (; taken < n; ++taken) {
    const std::int64_t frame = read + taken;
    if (frame >= end && frame - end >= setup_.releaseFrames) break;  // the fade is over
    const std::int16_t* in = &ring_[std::size_t(frame % kRingFrames) * 2];
    int left = in[0], right = in[1];
    if (frame >= end) {  // the released notes fade out
      const std::int64_t gain = release - (frame - end);
      left = int(left * gain / release);
      right = int(right * gain / release);
    }
    std::int16_t* o = out + taken * channels;
    if (channels == 1) {
      o[0] = std::int16_t((left + right) / 2);
    } else {
      o[0] = std::int16_t(left);
      o[1] = std::int16_t(right);
    }
  }
  read_.store(read + taken);
  pokes_.fetch_add(1);
  pokes_.notify_one();
  const std::int64_t now = read + taken;
  if (!endTold_ && now >= end) {
    endTold_ = true;
    if (setup_.notify) setup_.notify(Event::SequenceEnded, setup_.serial);
  }
  if (now >= end && now - end >= setup_.releaseFrames) {
    fadedOut_.store(true);
    pokes_.fetch_add(1);
    pokes_.notify_one();
    if (setup_.notify) setup_.notify(Event::FadedOut, setup_.serial);
  }
}

void MidiStream::Stop() {
  stopped_.store(true);
  pokes_.fetch_add(1);
  pokes_.notify_one();
}

}  // namespace platform::shared
