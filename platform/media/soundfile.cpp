#include "platform/media/soundfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/strings.h"

namespace platform::media {

namespace {

using std::uint16_t;
using std::uint32_t;
using std::uint64_t;

std::nullopt_t Refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return std::nullopt;
}

uint32_t Byte(std::string_view s, size_t at) {
  return static_cast<unsigned char>(s[at]);
}
uint16_t Le16(std::string_view s, size_t at) {
  return uint16_t(Byte(s, at) | Byte(s, at + 1) << 8);
}
uint32_t Le32(std::string_view s, size_t at) {
  return Le16(s, at) | uint32_t(Le16(s, at + 2)) << 16;
}
uint16_t Be16(std::string_view s, size_t at) {
  return uint16_t(Byte(s, at) << 8 | Byte(s, at + 1));
}
uint32_t Be32(std::string_view s, size_t at) {
  return uint32_t(Be16(s, at)) << 16 | Be16(s, at + 2);
}

std::string Hex16(uint32_t v) {
  const char* digits = "0123456789ABCDEF";
  std::string out = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
  return out;
}

// A chunk id as text for a reason: printable ASCII kept, anything else as '?'.
std::string Printable(std::string_view id) {
  std::string out;
  for (char c : id) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// ceil(a * b / c), or `cap` when that is larger; no intermediate overflows for the ranges
// used here (b, c below 2^32, cap * c below 2^63).
uint64_t MulDivCeilCapped(uint64_t a, uint64_t b, uint64_t c, uint64_t cap) {
  if (b != 0 && a > (cap * c) / b) return cap;
  return std::min(cap, (a * b + c - 1) / c);
}

bool IsRiff(std::string_view bytes, std::string_view form) {
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == form;
}

bool LooksLikeMidi(std::string_view bytes) {
  return bytes.substr(0, 4) == "MThd" || IsRiff(bytes, "RMID");
}

// Calls f(id, body) for each chunk of a RIFF chunk list until f returns false. Bodies are
// padded to an even size; a body that runs past the end of `area` is cut to what is there,
// and the walk ends with it.
template <typename F>
void ForEachRiffChunk(std::string_view area, F&& f) {
  size_t pos = 0;
  while (area.size() - pos >= 8) {
    const uint32_t size = Le32(area, pos + 4);
    const size_t bodyAt = pos + 8;
    std::string_view body = area.substr(bodyAt, std::min<size_t>(size, area.size() - bodyAt));
    if (!f(area.substr(pos, 4), body)) return;
    const uint64_t next = uint64_t(bodyAt) + size + (size & 1);
    if (next >= area.size()) return;
    pos = size_t(next);
  }
}

// ---- Wave ----

constexpr uint32_t kWavePcm = 0x0001;
constexpr uint32_t kWaveMsAdpcm = 0x0002;
constexpr uint32_t kWaveFloat = 0x0003;
constexpr uint32_t kWaveALaw = 0x0006;
constexpr uint32_t kWaveMuLaw = 0x0007;
constexpr uint32_t kWaveImaAdpcm = 0x0011;
constexpr uint32_t kWaveExtensible = 0xFFFE;

std::optional<SoundInfo> ProbeWave(std::string_view bytes, std::string* why) {
  if (bytes.empty()) return Refuse(why, "empty file");
  if (LooksLikeMidi(bytes)) return Refuse(why, "MIDI data, not wave audio");
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF")
    return Refuse(why, "not a RIFF file, so not wave audio");
  if (bytes.substr(8, 4) != "WAVE")
    return Refuse(why, "RIFF form '" + Printable(bytes.substr(8, 4)) + "' is not WAVE");

  // The RIFF size is ignored: writers that stopped early leave it wrong, and the chunks
  // themselves say where they end.
  std::optional<std::string_view> fmt, data;
  std::optional<uint32_t> factFrames;
  ForEachRiffChunk(bytes.substr(12), [&](std::string_view id, std::string_view body) {
    if (id == "fmt " && !fmt) fmt = body;
    if (id == "data" && !data) data = body;
    if (id == "fact" && !factFrames && body.size() >= 4) factFrames = Le32(body, 0);
    return true;
  });
  if (!fmt) return Refuse(why, "wave file without a fmt chunk");
  if (!data) return Refuse(why, "wave file without a data chunk");
  if (fmt->size() < 16) return Refuse(why, "wave fmt chunk too short");

  uint32_t tag = Le16(*fmt, 0);
  const uint32_t channels = Le16(*fmt, 2);
  const uint32_t sampleRate = Le32(*fmt, 4);
  const uint32_t byteRate = Le32(*fmt, 8);
  const uint32_t blockAlign = Le16(*fmt, 12);
  const uint32_t bits = Le16(*fmt, 14);
  if (tag == kWaveExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are
    // the plain format tag.
    if (fmt->size() < 40) return Refuse(why, "extensible wave fmt chunk too short");
    tag = Le16(*fmt, 24);
  }
  const bool compressed = tag == kWaveMsAdpcm || tag == kWaveImaAdpcm;
  if (tag != kWavePcm && tag != kWaveFloat && tag != kWaveALaw && tag != kWaveMuLaw && !compressed)
    return Refuse(why, "unsupported wave format " + Hex16(tag));
  if (channels == 0) return Refuse(why, "wave format with no channels");
  if (sampleRate == 0) return Refuse(why, "wave format with a zero sample rate");
  if (byteRate == 0) return Refuse(why, "wave format with a zero byte rate");
  if (blockAlign == 0) return Refuse(why, "wave format with a zero block size");
  if (!compressed && bits == 0) return Refuse(why, "wave format with zero bits per sample");

  const uint64_t cap = uint64_t(kMaxSoundLengthMs);
  uint64_t ms = 0;
  if (compressed && factFrames) {
    ms = MulDivCeilCapped(*factFrames, 1000, sampleRate, cap);
  } else {
    ms = MulDivCeilCapped(data->size(), 1000, byteRate, cap);
  }
  return SoundInfo{SoundKind::Wave, std::int64_t(ms)};
}

// ---- MIDI ----

// Ticks beyond this are not counted; far more than any length below the cap needs.
constexpr uint64_t kTickLimit = uint64_t(1) << 62;

// Reads a variable-length quantity of at most four bytes at `pos`.
bool ReadVlq(std::string_view s, size_t& pos, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= s.size()) return false;
    const uint32_t b = Byte(s, pos++);
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// Turns ticks into time along one tempo map. Time is kept as the exact numerator
// sum(ticks * rate), milliseconds being numerator / msDenominator.
class TickClock {
 public:
  TickClock(uint64_t rate, uint64_t msDenominator, bool followsTempo)
      : rate_(rate),
        denominator_(msDenominator),
        followsTempo_(followsTempo),
        limit_(uint64_t(kMaxSoundLengthMs) * msDenominator) {}

  // A tempo change (microseconds per quarter note) at `tick`; ticks arrive in order.
  void SetTempo(uint64_t tick, uint32_t usPerQuarter) {
    if (!followsTempo_ || usPerQuarter == 0) return;
    RunTo(tick);
    rate_ = usPerQuarter;
  }

  void RunTo(uint64_t tick) {
    if (tick <= tick_) return;
    Add(tick - tick_, rate_);
    tick_ = tick;
  }

  // Appends another clock's elapsed time (format 2: tracks one after another).
  void Append(const TickClock& other) { Add(other.numerator_, 1); }

  // The time so far, exactly: milliseconds times the denominator, at most Limit().
  uint64_t Numerator() const { return numerator_; }
  uint64_t Limit() const { return limit_; }

  std::int64_t Milliseconds() const {
    return std::int64_t(std::min<uint64_t>((numerator_ + denominator_ - 1) / denominator_,
                                           uint64_t(kMaxSoundLengthMs)));
  }

 private:
  void Add(uint64_t ticks, uint64_t rate) {
    const uint64_t room = limit_ - numerator_;
    if (ticks > room / rate) {
      numerator_ = limit_;
    } else {
      numerator_ += ticks * rate;
    }
  }

  uint64_t rate_;
  uint64_t denominator_;
  bool followsTempo_;
  uint64_t limit_;
  uint64_t tick_ = 0;
  uint64_t numerator_ = 0;
};

// One track's events in order. Next gives the next whole event; false after the end-of-track
// event, at the end of the data, or where the data stops making sense. Tick() is the tick of
// the last whole event read: where the track ends once Next has said false.
class TrackCursor {
 public:
  struct Event {
    uint64_t tick = 0;
    bool playable = false;  // a channel message or a system exclusive: work for a synthesiser
    uint32_t tempo = 0;     // a tempo change (microseconds per quarter note), else 0
    bool end = false;       // the end-of-track event
  };

  explicit TrackCursor(std::string_view t) : t_(t) {}
  uint64_t Tick() const { return tick_; }

  bool Next(Event* e) {
    if (ended_ || p_ >= t_.size()) return false;
    uint32_t delta = 0;
    if (!ReadVlq(t_, p_, delta) || p_ >= t_.size()) return Stop();
    const uint64_t at = std::min(kTickLimit, tick_ + delta);
    uint32_t status = Byte(t_, p_);
    if (status & 0x80) {
      ++p_;
    } else if (running_ != 0) {
      status = running_;
    } else {
      return Stop();  // a data byte with no status to run on
    }
    *e = Event{};
    e->tick = at;
    if (status < 0xF0) {
      const size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, pressure
      if (t_.size() - p_ < count) return Stop();
      for (size_t i = 0; i < count; ++i)
        if (Byte(t_, p_ + i) & 0x80) return Stop();
      p_ += count;
      running_ = status;
      e->playable = true;
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVlq(t_, p_, length) || t_.size() - p_ < length) return Stop();
      p_ += length;
      e->playable = true;
    } else if (status == 0xFF) {
      if (p_ >= t_.size()) return Stop();
      const uint32_t type = Byte(t_, p_++);
      uint32_t length = 0;
      if (!ReadVlq(t_, p_, length) || t_.size() - p_ < length) return Stop();
      if (type == 0x51 && length >= 3)
        e->tempo = Byte(t_, p_) << 16 | Byte(t_, p_ + 1) << 8 | Byte(t_, p_ + 2);
      p_ += length;
      e->end = ended_ = type == 0x2F;
    } else {
      return Stop();  // system common and real-time messages have no place in a file
    }
    tick_ = at;
    return true;
  }

 private:
  bool Stop() {
    ended_ = true;
    return false;
  }

  std::string_view t_;
  size_t p_ = 0;
  uint64_t tick_ = 0;
  // Sysex and meta events should cancel running status, but some writers go on using it
  // after them; keeping it lets such files play to their end, and costs well-formed files
  // nothing (they never put a data byte there).
  uint32_t running_ = 0;
  bool ended_ = false;
};

// Whether a synthesiser could play the events as they come due: no more than
// kMaxMidiEventsAtOnce at one instant, and no more than kMaxMidiEventsPerSecond within any
// second of music. Times are a TickClock's exact numerators, in order; events after the first
// day of music (where the clock stops) are not counted.
class EventDensity {
 public:
  EventDensity(uint64_t unitsPerMs, uint64_t limit)
      : unitsPerSecond_(unitsPerMs * 1000), limit_(limit), recent_(kMaxMidiEventsPerSecond) {}

  void Add(uint64_t time) {
    if (time >= limit_ || over_) return;
    atOnce_ = count_ > 0 && time == last_ ? atOnce_ + 1 : 1;
    last_ = time;
    if (atOnce_ > kMaxMidiEventsAtOnce) {
      over_ = true;
      why_ = "MIDI events too dense to play: more than " + std::to_string(kMaxMidiEventsAtOnce) +
             " at one instant";
      return;
    }
    // recent_ holds the last kMaxMidiEventsPerSecond times; the oldest is where this one goes.
    const size_t slot = size_t(count_ % recent_.size());
    if (count_ >= recent_.size() && time - recent_[slot] < unitsPerSecond_) {
      over_ = true;
      why_ = "MIDI events too dense to play: more than " + std::to_string(kMaxMidiEventsPerSecond) +
             " in one second of music";
      return;
    }
    recent_[slot] = time;
    ++count_;
  }

  bool Over() const { return over_; }
  const std::string& Why() const { return why_; }

 private:
  uint64_t unitsPerSecond_;
  uint64_t limit_;
  std::vector<uint64_t> recent_;
  uint64_t count_ = 0;
  uint64_t last_ = 0;
  uint32_t atOnce_ = 0;
  bool over_ = false;
  std::string why_;
};

// Plays one track alone on `clock` (its own tempo map): its events' times go to `density`,
// offset by `offset`. The clock ends at the track's end.
void PlayTrack(std::string_view track, TickClock& clock, uint64_t offset, EventDensity& density) {
  TrackCursor cursor(track);
  TrackCursor::Event e;
  while (cursor.Next(&e)) {
    if (e.tempo) clock.SetTempo(e.tick, e.tempo);
    if (e.playable) {
      clock.RunTo(e.tick);
      density.Add(offset + clock.Numerator());
    }
    if (e.end) break;
  }
  clock.RunTo(cursor.Tick());
}

// Plays the tracks together, in the order their events come due, on the first track's tempo
// map; the clock ends where the last track ends.
void PlayTracksTogether(const std::vector<std::string_view>& tracks, TickClock& clock,
                        EventDensity& density) {
  struct Next {
    uint64_t tick;
    size_t track;
    TrackCursor::Event event;
  };
  std::vector<TrackCursor> cursors(tracks.begin(), tracks.end());
  auto later = [](const Next& a, const Next& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
  };
  std::vector<Next> due;  // a heap: the earliest first, the first track first at equal ticks
  auto take = [&](size_t i) {
    Next n{0, i, {}};
    if (!cursors[i].Next(&n.event)) return;
    n.tick = n.event.tick;
    due.push_back(n);
    std::push_heap(due.begin(), due.end(), later);
  };
  for (size_t i = 0; i < cursors.size(); ++i) take(i);
  uint64_t end = 0;
  while (!due.empty()) {
    std::pop_heap(due.begin(), due.end(), later);
    const Next n = due.back();
    due.pop_back();
    // Only the first track's tempo events make the map: its events all lie at or before its
    // own end, so the clock follows them as they come, and nothing needs storing.
    if (n.event.tempo && n.track == 0) clock.SetTempo(n.tick, n.event.tempo);
    if (n.event.playable) {
      clock.RunTo(n.tick);
      density.Add(clock.Numerator());
    }
    if (!n.event.end) take(n.track);
  }
  for (const TrackCursor& c : cursors) end = std::max(end, c.Tick());
  clock.RunTo(end);
}

std::optional<SoundInfo> ProbeMidi(std::string_view bytes, std::string* why) {
  if (bytes.empty()) return Refuse(why, "empty file");
  if (IsRiff(bytes, "WAVE")) return Refuse(why, "wave audio, not MIDI");
  std::string_view smf = bytes;
  if (bytes.substr(0, 4) == "RIFF") {
    if (bytes.size() < 12) return Refuse(why, "RIFF file cut short");
    if (bytes.substr(8, 4) != "RMID")
      return Refuse(why, "RIFF form '" + Printable(bytes.substr(8, 4)) + "' is not RMID");
    std::optional<std::string_view> data;
    ForEachRiffChunk(bytes.substr(12), [&](std::string_view id, std::string_view body) {
      if (id == "data") data = body;
      return !data;
    });
    if (!data) return Refuse(why, "RIFF MIDI file without a data chunk");
    smf = *data;
  }

  if (smf.size() < 8 || smf.substr(0, 4) != "MThd")
    return Refuse(why, "not a standard MIDI file (no MThd header)");
  const uint32_t headerLength = Be32(smf, 4);
  if (headerLength < 6) return Refuse(why, "MIDI header too short");
  if (smf.size() - 8 < headerLength) return Refuse(why, "MIDI header cut short");
  const uint32_t format = Be16(smf, 8);
  const uint32_t trackCount = Be16(smf, 10);
  const uint32_t division = Be16(smf, 12);
  if (format > 2) return Refuse(why, "unknown MIDI file format " + std::to_string(format));
  if (trackCount == 0) return Refuse(why, "MIDI file with no tracks");

  // The clock's rate and denominator: with ticks per quarter note, time follows the tempo
  // (us per quarter) and ms = ticks * tempo / (division * 1000); with SMPTE time, a tick is
  // 1 / (frames per second * ticks per frame) seconds whatever the tempo says.
  uint64_t rate = 500000;
  uint64_t denominator = 0;
  bool followsTempo = true;
  if (division & 0x8000) {
    const int framesPerSecond = -static_cast<signed char>(division >> 8);
    const uint32_t ticksPerFrame = division & 0xFF;
    if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 &&
        framesPerSecond != 30)
      return Refuse(why, "unknown SMPTE frame rate " + std::to_string(framesPerSecond));
    if (ticksPerFrame == 0) return Refuse(why, "SMPTE division with zero ticks per frame");
    followsTempo = false;
    if (framesPerSecond == 29) {  // 29.97 frames per second, drop-frame
      rate = 1001;
      denominator = 30 * ticksPerFrame;
    } else {
      rate = 1000;
      denominator = uint64_t(framesPerSecond) * ticksPerFrame;
    }
  } else {
    if (division == 0) return Refuse(why, "MIDI division of zero ticks per quarter note");
    denominator = uint64_t(division) * 1000;
  }

  // The tracks, as many as the header announces; other chunks are skipped, and a chunk that
  // runs past the end of the data is cut there.
  std::vector<std::string_view> tracks;
  size_t pos = 8 + size_t(headerLength);
  while (smf.size() - pos >= 8 && tracks.size() < trackCount) {
    const uint32_t length = Be32(smf, pos + 4);
    const size_t bodyAt = pos + 8;
    std::string_view body = smf.substr(bodyAt, std::min<size_t>(length, smf.size() - bodyAt));
    if (smf.substr(pos, 4) == "MTrk") tracks.push_back(body);
    const uint64_t next = uint64_t(bodyAt) + length;
    if (next >= smf.size()) break;
    pos = size_t(next);
  }
  if (tracks.empty()) return Refuse(why, "MIDI file without a track chunk");

  TickClock total(rate, denominator, followsTempo);
  EventDensity density(denominator, total.Limit());
  if (format == 2) {
    for (std::string_view track : tracks) {
      TickClock own(rate, denominator, followsTempo);
      PlayTrack(track, own, total.Numerator(), density);
      total.Append(own);
    }
  } else {
    PlayTracksTogether(tracks, total, density);
  }
  // What a synthesiser cannot play in time would hold up everything that waits for it.
  if (density.Over()) return Refuse(why, density.Why());
  return SoundInfo{SoundKind::Midi, total.Milliseconds()};
}

}  // namespace

std::optional<SoundKind> SoundKindForExtension(std::string_view fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  std::string_view leaf = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = leaf.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view extension = leaf.substr(dot + 1);
  if (AsciiIEquals(extension, "wav")) return SoundKind::Wave;
  if (AsciiIEquals(extension, "mid") || AsciiIEquals(extension, "midi") ||
      AsciiIEquals(extension, "rmi"))
    return SoundKind::Midi;
  return std::nullopt;
}

std::optional<SoundInfo> ProbeSound(std::string_view bytes, SoundKind expected, std::string* why) {
  return expected == SoundKind::Wave ? ProbeWave(bytes, why) : ProbeMidi(bytes, why);
}

std::optional<SoundInfo> ProbeSoundFile(const std::string& linuxPath, SoundKind expected,
                                        std::string* why) {
  std::optional<std::string> bytes = ReadWholeFile(linuxPath, kMaxSoundFileBytes);
  if (!bytes) {
    if (errno == EFBIG) return Refuse(why, "sound file larger than 64 MB");
    return Refuse(why, "cannot read the file: " + std::generic_category().message(errno));
  }
  return ProbeSound(*bytes, expected, why);
}

std::optional<CheckedSound> CheckSoundFile(const std::string& linuxPath, bool otherKinds,
                                           std::string* why) {
  CheckedSound checked;
  checked.kind = SoundKindForExtension(linuxPath);
  if (checked.kind) {
    auto info = ProbeSoundFile(linuxPath, *checked.kind, why);
    if (!info) return std::nullopt;
    checked.lengthMs = info->lengthMs;
    return checked;
  }
  if (!otherKinds) return Refuse(why, "no device plays this kind of file");
  if (!IsRegularFile(linuxPath) || ::access(linuxPath.c_str(), R_OK) != 0)
    return Refuse(why, "file not found");
  return checked;
}

}  // namespace platform::media
