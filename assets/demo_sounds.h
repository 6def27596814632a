// Our demo sounds, made by code: wave files (16-bit PCM, 22050 Hz, mono) and MIDI files
// (format 1). make_demo_media writes them; the unit tests check that the sound probe measures
// each one as long as it was made. Every byte is computed with + - * / and floor only, so the
// files come out the same on every run and every machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo_media {

struct DemoSound {
  std::string name;       // file name, the extension says the kind
  std::string bytes;      // the whole file
  std::int64_t lengthMs;  // how long it plays, worked out by hand from the notes
};

// sin(2 * pi * turns), from a polynomial rather than the C library so that the samples do
// not depend on the library's last bits.
inline double SineTurns(double turns) {
  double x = turns - std::floor(turns);  // [0, 1)
  if (x > 0.75) {
    x -= 1.0;  // [-0.25, 0]
  } else if (x > 0.25) {
    x = 0.5 - x;  // sin(pi - a) = sin(a), into [-0.25, 0.25]
  }
  const double a = x * 6.283185307179586;  // [-pi/2, pi/2]
  const double a2 = a * a;
  // Taylor series to a^13: error below 1e-9 on this range.
  double sum = 1.0 / 6227020800.0;
  sum = 1.0 / 39916800.0 - a2 * sum;
  sum = 1.0 / 362880.0 - a2 * sum;
  sum = 1.0 / 5040.0 - a2 * sum;
  sum = 1.0 / 120.0 - a2 * sum;
  sum = 1.0 / 6.0 - a2 * sum;
  sum = 1.0 - a2 * sum;
  return a * sum;
}

// Equal temperament frequency of a MIDI note number, by repeated multiplication by the
// twelfth root of two (no pow, for the same reason as SineTurns).
inline double NoteHz(int note) {
  constexpr double kSemitone = 1.0594630943592953;
  double hz = 440.0;
  for (int n = 69; n < note; ++n) hz *= kSemitone;
  for (int n = 69; n > note; --n) hz /= kSemitone;
  return hz;
}

namespace detail {

inline void PutLe16(std::string& out, std::uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
inline void PutLe32(std::string& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}
inline void PutBe16(std::string& out, std::uint32_t v) {
  out += char((v >> 8) & 0xFF);
  out += char(v & 0xFF);
}
inline void PutBe32(std::string& out, std::uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}

constexpr int kSampleRate = 22050;

// A RIFF/WAVE file of 16-bit mono PCM from samples in [-1, 1].
inline std::string WaveFile(const std::vector<double>& samples) {
  std::string data;
  data.reserve(samples.size() * 2);
  for (double s : samples) {
    double v = std::floor(s * 32767.0 + 0.5);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    PutLe16(data, std::uint32_t(std::int32_t(v)) & 0xFFFF);
  }
  std::string out = "RIFF";
  PutLe32(out, std::uint32_t(4 + 8 + 16 + 8 + data.size()));
  out += "WAVEfmt ";
  PutLe32(out, 16);
  PutLe16(out, 1);                // PCM
  PutLe16(out, 1);                // mono
  PutLe32(out, kSampleRate);      // samples per second
  PutLe32(out, kSampleRate * 2);  // bytes per second
  PutLe16(out, 2);                // bytes per sample frame
  PutLe16(out, 16);               // bits per sample
  out += "data";
  PutLe32(out, std::uint32_t(data.size()));
  out += data;
  return out;
}

// Smooth rise from 0 to 1 over [0, 1] (and clamped outside).
inline double SmoothStep(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return t * t * (3 - 2 * t);
}

// A soft, slightly bright voice: the fundamental with quiet second and third harmonics.
inline double Voice(double hz, double t) {
  return SineTurns(hz * t) + 0.25 * SineTurns(2 * hz * t) + 0.08 * SineTurns(3 * hz * t);
}

// A major chord that swells in, holds and fades: 3 s.
inline std::string ChordWave() {
  const int total = kSampleRate * 3;
  const int notes[] = {57, 61, 64, 69};  // A3, C#4, E4, A4
  std::vector<double> samples(total);
  for (int i = 0; i < total; ++i) {
    const double t = double(i) / kSampleRate;
    const double swell = SmoothStep(t / 0.4);
    const double fade = SmoothStep((3.0 - t) / 1.2);
    double sum = 0;
    for (int note : notes) sum += Voice(NoteHz(note), t);
    samples[i] = 0.16 * swell * fade * (1.0 - 0.15 * t / 3.0) * sum;
  }
  return WaveFile(samples);
}

// A plucked arpeggio up a pentatonic scale and back, each note ringing on under the next:
// nine notes, 0.25 s apart, the last ringing out; 3 s.
inline std::string ArpeggioWave() {
  const int total = kSampleRate * 3;
  const int notes[] = {60, 62, 64, 67, 69, 72, 69, 67, 64};
  const double step = 0.25, ring = 1.0;
  std::vector<double> samples(total, 0.0);
  for (int n = 0; n < 9; ++n) {
    const double hz = NoteHz(notes[n]);
    const double start = n * step;
    const int first = int(start * kSampleRate);
    const int last = std::min(total, int((start + ring) * kSampleRate));
    for (int i = first; i < last; ++i) {
      const double t = double(i) / kSampleRate - start;
      const double attack = SmoothStep(t / 0.006);
      const double left = 1.0 - t / ring;  // falls to 0 at the end of the ring
      const double decay = left * left * left;
      samples[i] += 0.3 * attack * decay * Voice(hz, t);
    }
  }
  return WaveFile(samples);
}

// A small bell: inharmonic partials, the high ones dying first; 1.5 s.
inline std::string ChimeWave() {
  const int total = kSampleRate * 3 / 2;
  struct Partial {
    double ratio, level, life;
  };
  const Partial partials[] = {
      {1.0, 0.5, 1.5}, {2.76, 0.25, 0.9}, {5.40, 0.12, 0.5}, {8.93, 0.06, 0.25}};
  const double hz = NoteHz(76);  // E5
  std::vector<double> samples(total);
  for (int i = 0; i < total; ++i) {
    const double t = double(i) / kSampleRate;
    double sum = 0;
    for (const Partial& p : partials) {
      if (t >= p.life) continue;
      const double left = 1.0 - t / p.life;
      sum += p.level * left * left * SineTurns(hz * p.ratio * t);
    }
    samples[i] = 0.8 * SmoothStep(t / 0.003) * sum;
  }
  return WaveFile(samples);
}

// MIDI building.

inline void PutVlq(std::string& out, std::uint32_t v) {
  char bytes[4];
  int n = 0;
  do {
    bytes[n++] = char(v & 0x7F);
    v >>= 7;
  } while (v != 0 && n < 4);
  while (n > 1) out += char(bytes[--n] | 0x80);
  out += bytes[0];
}

class MidiTrack {
 public:
  // An event `delta` ticks after the one before; `bytes` from the status byte on.
  void Event(std::uint32_t delta, std::string_view bytes) {
    PutVlq(data_, delta);
    data_ += bytes;
  }
  void Meta(std::uint32_t delta, int type, std::string_view payload) {
    PutVlq(data_, delta);
    data_ += char(0xFF);
    data_ += char(type);
    PutVlq(data_, std::uint32_t(payload.size()));
    data_ += payload;
  }
  void Name(std::string_view name) { Meta(0, 0x03, name); }
  void Tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    const char bytes[] = {char(usPerQuarter >> 16), char(usPerQuarter >> 8), char(usPerQuarter)};
    Meta(delta, 0x51, std::string_view(bytes, 3));
  }
  void TimeSignature(int numerator, int denominatorPower) {
    const char bytes[] = {char(numerator), char(denominatorPower), 24, 8};
    Meta(0, 0x58, std::string_view(bytes, 4));
  }
  void Program(int channel, int program) {
    const char bytes[] = {char(0xC0 | channel), char(program)};
    Event(0, std::string_view(bytes, 2));
  }
  // Notes one after another, each held for its whole length; the note-offs are note-ons with
  // velocity 0 in running status, as sequencers write them.
  void Notes(int channel, int velocity, std::initializer_list<std::pair<int, int>> notes) {
    for (auto [note, ticks] : notes) {
      const char on[] = {char(0x90 | channel), char(note), char(velocity)};
      Event(pending_, std::string_view(on, 3));
      const char off[] = {char(note), 0};
      Event(std::uint32_t(ticks), std::string_view(off, 2));
      pending_ = 0;
    }
  }
  void End(std::uint32_t delta = 0) { Meta(delta, 0x2F, ""); }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
  std::uint32_t pending_ = 0;
};

inline std::string MidiFile(int division, const std::vector<MidiTrack>& tracks) {
  std::string out = "MThd";
  PutBe32(out, 6);
  PutBe16(out, 1);  // format 1: the tracks play together
  PutBe16(out, std::uint32_t(tracks.size()));
  PutBe16(out, std::uint32_t(division));
  for (const MidiTrack& track : tracks) {
    out += "MTrk";
    PutBe32(out, std::uint32_t(track.data().size()));
    out += track.data();
  }
  return out;
}

constexpr int kQuarter = 480, kEighth = 240, kHalf = 960, kWhole = 1920;

// Three bars of 4/4 at 120 beats a minute, a music-box tune over a bass: 12 beats of 0.5 s.
inline std::string MelodyMidi() {
  MidiTrack conductor;
  conductor.Name("Demo melody");
  conductor.TimeSignature(4, 2);
  conductor.Tempo(0, 500000);
  conductor.End();

  MidiTrack tune;
  tune.Name("Tune");
  tune.Program(0, 10);  // music box
  tune.Notes(0, 90,
             {{64, kQuarter},
              {67, kQuarter},
              {69, kEighth},
              {67, kEighth},
              {64, kQuarter},
              {62, kQuarter},
              {64, kEighth},
              {67, kEighth},
              {72, kHalf},
              {71, kQuarter},
              {74, kQuarter},
              {72, kHalf}});
  tune.End();

  MidiTrack bass;
  bass.Name("Bass");
  bass.Program(1, 32);  // acoustic bass
  bass.Notes(1, 70, {{48, kWhole}, {43, kWhole}, {48, kWhole}});
  bass.End();
  return MidiFile(kQuarter, {conductor, tune, bass});
}

// Three bars of 3/4: two at 100 beats a minute (6 beats of 0.6 s), then the last bar slows to
// 60 (3 beats of 1 s): 6.6 s.
inline std::string WaltzMidi() {
  MidiTrack conductor;
  conductor.Name("Demo waltz");
  conductor.TimeSignature(3, 2);
  conductor.Tempo(0, 600000);
  conductor.Tempo(6 * kQuarter, 1000000);
  conductor.End();

  MidiTrack tune;
  tune.Name("Tune");
  tune.Program(0, 11);  // vibraphone
  tune.Notes(0, 80,
             {{67, kHalf},
              {71, kQuarter},
              {74, kQuarter},
              {72, kQuarter},
              {71, kQuarter},
              {67, kHalf + kQuarter}});
  tune.End();
  return MidiFile(kQuarter, {conductor, tune});
}

}  // namespace detail

inline std::vector<DemoSound> MakeDemoSounds() {
  return {
      {"chord.wav", detail::ChordWave(), 3000}, {"arpeggio.wav", detail::ArpeggioWave(), 3000},
      {"chime.wav", detail::ChimeWave(), 1500}, {"melody.mid", detail::MelodyMidi(), 6000},
      {"waltz.mid", detail::WaltzMidi(), 6600},
  };
}

}  // namespace demo_media
