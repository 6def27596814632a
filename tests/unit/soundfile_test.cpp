/*
 * Builds WAVE and MIDI files in memory, one field at a time, and asks ProbeSound for their kind
 * and length, or for the reason it refuses them. The builders nest: raw numbers go into chunks or
 * tracks, those into a whole file, and a test spoils one field or cuts the bytes short to reach
 * one rule. Tables of such files then run through a loop that checks a length in milliseconds or a
 * piece of the refusal text. The last tests measure the demo sounds against the lengths recorded
 * with them, and read real files from a temporary folder through ProbeSoundFile.
 */
#include "platform/media/soundfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "assets/demo_sounds.h"
#include "platform/base/files.h"

namespace platform::media {
namespace {

// ---- Building files byte by byte ----

std::string Bytes(std::initializer_list<int> values) {
  // Taking ints lets a test write 0x90 or 0xFF without a narrowing error, and a zero byte stays in
  // the string, where a C string literal would end at it.
  std::string out;
  for (int v : values) out += char(v);
  return out;
}

// Low byte first, as RIFF stores its numbers: Le(16, 4) gives 10 00 00 00. The count may be at
// most 4, since a shift by 32 bits or more is undefined for this type.
std::string Le(std::uint32_t v, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// High byte first, as MIDI files store their numbers: Be(480, 2) gives 01 E0. The loop runs from
// the highest byte asked for down to byte 0, and anything above the count is dropped.
std::string Be(std::uint32_t v, int count) {
  std::string out;
  for (int i = count - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// A RIFF chunk, padded to an even size. `declared` overrides the size field.
std::string Chunk(std::string_view id, std::string_view body, std::int64_t declared = -1) {
  // The size field holds the body's own length, without the padding byte: "abc" is written with
  // size 3 and takes 4 bytes. The padding follows the real body even when a false size is
  // declared. The default of -1 stands for "the true size", which leaves 0 free to be declared.
  std::string out(id);
  out += Le(declared < 0 ? std::uint32_t(body.size()) : std::uint32_t(declared), 4);
  out += body;
  if (body.size() % 2) out += '\0';
  return out;
}

// The size after "RIFF" covers the four letters of the form as well as the chunks, hence the 4
// added.
std::string Riff(std::string_view form, std::string_view chunks) {
  return "RIFF" + Le(std::uint32_t(4 + chunks.size()), 4) + std::string(form) + std::string(chunks);
}

// The byte rate is passed in, not worked out from the rate, channels and bits, so a test can give
// a zero or the rate of a compressed format. The fixed fields make 16 bytes; `extra` follows them
// for formats that need an extension.
std::string Fmt(int tag, int channels, std::uint32_t rate, std::uint32_t byteRate, int align,
                int bits, std::string_view extra = "") {
  return Chunk("fmt ", Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(byteRate, 4) + Le(align, 2) +
                           Le(bits, 2) + std::string(extra));
}

std::string Data(size_t bytes) {
  return Chunk("data", std::string(bytes, '\x40'));
}

// 8000 Hz mono 8-bit, 8000 bytes a second.
std::string Fmt8k() {
  // At 8000 bytes a second, 8 bytes of data last a millisecond, so lengths can be read off the
  // data size: 4000 bytes are 500 ms.
  return Fmt(1, 1, 8000, 8000, 1, 8);
}

// The header announces exactly the tracks given, and each track chunk carries its true length.
// Files that must lie about either are put together by hand in the tests, or have bytes appended
// to what this returns.
std::string Smf(int format, int division, std::vector<std::string> tracks,
                std::string_view between = "") {
  std::string out = "MThd" + Be(6, 4) + Be(format, 2) + Be(std::uint32_t(tracks.size()), 2) +
                    Be(division, 2) + std::string(between);
  for (const std::string& t : tracks) out += "MTrk" + Be(std::uint32_t(t.size()), 4) + t;
  return out;
}

// Common events. A quarter note at division 480 is 480 ticks, VLQ 83 60.
const std::string kEnd = Bytes({0x00, 0xFF, 0x2F, 0x00});
// A tempo meta event: microseconds for a quarter note in three bytes, high byte first. 500000 is
// 07 A1 20, which is 120 quarters a minute. The delta goes out as a single byte, so it must stay
// below 128; from there on the top bit would make the reader take the next byte as part of it.
std::string Tempo(int usPerQuarter, int delta = 0) {
  return Bytes({delta, 0xFF, 0x51, 0x03, (usPerQuarter >> 16) & 0xFF, (usPerQuarter >> 8) & 0xFF,
                usPerQuarter & 0xFF});
}
// Nine bytes in all, so with the four of kEnd a track is 13 bytes long, the number one hand-built
// file below writes out. At the default tempo and division 480 it lasts 500 ms.
std::string Quarter(int note) {  // note on now, off one quarter (480 ticks) later
  return Bytes({0x00, 0x90, note, 100, 0x83, 0x60, 0x80, note, 64});
}

// ---- Extensions ----

TEST(SoundKindForExtension, ReadsTheLastExtensionOfTheLastPathElement) {
  // Both slashes split a path, so in "songs.wav/readme" and "C:\\SOUNDS.MID\\README" the dot
  // belongs to a folder and gives no kind. Upper and lower case count the same, and of two
  // extensions the last decides.
  struct Case {
    const char* name;
    std::optional<SoundKind> kind;
  };
  const Case cases[] = {
      {"chime.wav", SoundKind::Wave},
      {"C:\\MEDIA\\CHIME.WAV", SoundKind::Wave},
      {"/music/song.mid", SoundKind::Midi},
      {"song.Midi", SoundKind::Midi},
      {"C:\\MEDIA\\TUNE.RMI", SoundKind::Midi},
      {"backup.mid.wav", SoundKind::Wave},
      {"song.mp3", std::nullopt},
      {"song", std::nullopt},
      {"song.", std::nullopt},
      {"songs.wav/readme", std::nullopt},
      {"C:\\SOUNDS.MID\\README", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundKindForExtension(c.name), c.kind) << c.name;
}

// ---- Measuring ----

struct Measured {
  const char* what;
  std::string bytes;
  SoundKind kind;
  std::int64_t lengthMs;
};

// ASSERT_TRUE returns from this function when a file is refused, so the empty result is not read
// below it. The cases after that one are then not run, and the message names the one that stopped
// the table.
void ExpectLengths(const std::vector<Measured>& cases) {
  for (const Measured& c : cases) {
    std::string why;
    std::optional<SoundInfo> info = ProbeSound(c.bytes, c.kind, &why);
    ASSERT_TRUE(info.has_value()) << c.what << ": " << why;
    EXPECT_EQ(info->kind, c.kind) << c.what;
    EXPECT_EQ(info->lengthMs, c.lengthMs) << c.what;
  }
}

TEST(ProbeSound, MeasuresWaveFiles) {
  const SoundKind wave = SoundKind::Wave;
  // The extension is 2 bytes long and holds 1017, the samples in a block: 4 of the 512 bytes are
  // the block's header, which carries one sample, and the other 508 hold two each, 1016 in all.
  const std::string ima = Fmt(0x11, 1, 22050, 11100, 512, 4, Le(2, 2) + Le(1017, 2));
  // Without a fact chunk a length is the data bytes there are over the byte rate: 88200 / 176400
  // is 0.5 s. Nine bytes at 8000 a second are 1.125 ms and round up to 2. A chunk that declares
  // 16000 bytes but has 4000 counts the 4000. The fact chunk comes before the byte rate: 33075
  // samples at 22050 Hz are 1.5 s, where 1000 bytes at 11100 a second would give about 90 ms. The
  // odd-sized chunks fail the case if the reader forgets the padding, as it would then look for
  // the next chunk one byte early.
  ExpectLengths({
      {"8000 Hz mono 8-bit, 1 s", Riff("WAVE", Fmt8k() + Data(8000)), wave, 1000},
      {"44100 Hz stereo 16-bit, 0.5 s", Riff("WAVE", Fmt(1, 2, 44100, 176400, 4, 16) + Data(88200)),
       wave, 500},
      {"a part of a millisecond rounds up", Riff("WAVE", Fmt8k() + Data(9)), wave, 2},
      {"empty data plays for no time", Riff("WAVE", Fmt8k() + Data(0)), wave, 0},
      {"odd-sized chunk before fmt, padded",
       Riff("WAVE", Chunk("LIST", "abc") + Fmt8k() + Chunk("junk", "x") + Data(4000)), wave, 500},
      {"data cut short by the end of the file",
       Riff("WAVE", Fmt8k() + Chunk("data", std::string(4000, 'x'), 16000)), wave, 500},
      {"RIFF size of zero is not trusted", "RIFF" + Le(0, 4) + "WAVE" + Fmt8k() + Data(2000), wave,
       250},
      {"extensible IEEE float, 48000 Hz stereo",
       Riff("WAVE", Fmt(0xFFFE, 2, 48000, 384000, 8, 32,
                        Le(22, 2) + Le(32, 2) + Le(3, 4) + Le(3, 2) + std::string(14, '\x01')) +
                        Data(96000)),
       wave, 250},
      {"IMA ADPCM measured by its fact chunk",
       Riff("WAVE", ima + Chunk("fact", Le(33075, 4)) + Data(1000)), wave, 1500},
      {"IMA ADPCM without fact, by byte rate", Riff("WAVE", ima + Data(11100)), wave, 1000},
  });
}

TEST(ProbeSound, MeasuresMidiFiles) {
  const SoundKind midi = SoundKind::Midi;
  // 960 ticks at 480 to a quarter are two quarters of 500000 microseconds, 1000 ms. The RMID cases
  // wrap these same bytes and must measure the same.
  const std::string twoQuarters = Smf(0, 480, {Quarter(60) + Quarter(62) + kEnd});
  // A negative high byte in the division means SMPTE time. 0xE728 is -25 and 40: 25 frames of 40
  // ticks are 1000 ticks a second, and the delta 8B 5C is 11 * 128 + 92 = 1500 ticks, so 1500 ms.
  // 0xE364 stands for 29.97 frames of 100 ticks, 2997 a second, and 97 35 is 2997 ticks. In format
  // 2 each track starts again from the default tempo: one quarter at 1000 ms, then two at 500. The
  // capped file waits twice for 268,435,455 ticks of almost 17 seconds each.
  ExpectLengths({
      {"format 0, two quarters at the default 120 bpm", twoQuarters, midi, 1000},
      {"tempo halves after the first quarter",
       Smf(0, 480, {Tempo(500000) + Quarter(60) + Tempo(1000000) + Quarter(62) + kEnd}), midi,
       1500},
      {"format 1: the first track's tempo drives a longer second track",
       Smf(1, 480,
           {Tempo(250000) + kEnd, Quarter(60) + Quarter(62) + Quarter(64) + Quarter(65) + kEnd,
            Quarter(67) + kEnd}),
       midi, 1000},
      {"format 1: a tempo change in a later track does not count",
       Smf(1, 480, {kEnd, Tempo(2000000) + Quarter(60) + Quarter(62) + kEnd}), midi, 1000},
      {"running status, note-offs as velocity 0",
       Smf(0, 480,
           {Bytes({0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0, 0x00, 62, 100, 0x83, 0x60, 62, 0}) +
            kEnd}),
       midi, 1000},
      {"running status carried over a meta event",
       Smf(0, 480,
           {Bytes({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x83, 0x60, 60, 0}) + kEnd}),
       midi, 500},
      {"two-byte and one-byte channel messages",
       Smf(0, 480,
           {Bytes({0x00, 0xC0, 5, 0x00, 0xB0, 7, 100, 0x83, 0x60, 0xD0, 40, 0x83, 0x60, 0xE0, 0,
                   64}) +
            kEnd}),
       midi, 1000},
      {"SMPTE 25 fps, 40 ticks a frame, tempo ignored",
       Smf(0, 0xE728, {Tempo(1000000) + Bytes({0x8B, 0x5C, 0xFF, 0x2F, 0x00})}), midi, 1500},
      {"SMPTE 29.97 fps, 100 ticks a frame",
       Smf(0, 0xE364, {Bytes({0x97, 0x35, 0xFF, 0x2F, 0x00})}), midi, 1000},
      {"format 2: tracks one after another, each with its own tempo",
       Smf(2, 480, {Tempo(1000000) + Quarter(60) + kEnd, Quarter(60) + Quarter(62) + kEnd}), midi,
       2000},
      {"RIFF RMID wrapper", Riff("RMID", Chunk("data", twoQuarters)), midi, 1000},
      {"RMID with a chunk before the data",
       Riff("RMID", Chunk("INFO", "x") + Chunk("data", twoQuarters)), midi, 1000},
      {"track cut in the middle of an event ends at the last whole one",
       Smf(0, 480, {Quarter(60) + Bytes({0x83, 0x60, 0x90, 62})}), midi, 500},
      {"a status byte where a data byte belongs ends the track",
       Smf(0, 480,
           {Quarter(60) + Bytes({0x83, 0x60, 0x90, 62, 0x90, 0x40, 100, 0x83, 0x60}) + kEnd}),
       midi, 500},
      {"track chunk longer than the file",
       ("MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(480, 2) + "MTrk" + Be(1000, 4) + Quarter(60)),
       midi, 500},
      {"sysex and meta with multi-byte lengths, escape F7",
       Smf(0, 480,
           {Bytes({0x00, 0xF0, 0x81, 0x00}) + std::string(128, '\x11') +
            Bytes({0x00, 0xFF, 0x01, 0x81, 0x01}) + std::string(129, 'a') +
            Bytes({0x00, 0xF7, 0x02, 0x11, 0x22}) + Quarter(60) + kEnd}),
       midi, 500},
      {"events after the end of track do not count",
       Smf(0, 480, {Quarter(60) + kEnd + Quarter(62) + Quarter(64)}), midi, 500},
      {"unknown chunk skipped, longer header",
       "MThd" + Be(8, 4) + Be(0, 2) + Be(1, 2) + Be(480, 2) + "xx" + "XFIH" + Be(3, 4) + "abc" +
           "MTrk" + Be(13, 4) + Quarter(60) + kEnd,
       midi, 500},
      {"no more tracks read than the header announces",
       Smf(0, 480, {Quarter(60) + kEnd}) + "MTrk" + Be(14, 4) + Quarter(60) +
           Bytes({0x8F, 0x7F, 0xFF, 0x2F, 0}),
       midi, 500},
      {"absurd length is capped",
       Smf(0, 1,
           {Tempo(0xFFFFFF) + Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                     0x7F, 0xFF, 0x2F, 0x00})}),
       midi, kMaxSoundLengthMs},
  });
}

TEST(ProbeSound, RefusesWhatIsNotItsKind) {
  struct Refused {
    const char* what;
    std::string bytes;
    SoundKind kind;
    // A piece of the message, not all of it, so the wording around it can change without breaking
    // the test.
    const char* reasonPart;
  };
  const SoundKind wave = SoundKind::Wave, midi = SoundKind::Midi;
  const std::string wav = Riff("WAVE", Fmt8k() + Data(100));
  const std::string smf = Smf(0, 480, {Quarter(60) + kEnd});
  // Some refusals hang on one field. "RIFF" alone lacks the size and form that make a RIFF header.
  // The cut-off fmt declares 16 bytes and has 3. One file announces no tracks, yet has a track
  // chunk. 0xEC04 is -20, a frame rate MIDI does not have, and 0xE700 is 25 frames of no ticks,
  // which would leave nothing to divide by. The literal "\x7F" stands apart from "ELF" because E
  // is a hex digit and would be read as part of the escape.
  const Refused cases[] = {
      {"empty wave", "", wave, "empty"},
      {"text named .wav", "This is not a sound, just some text.\n", wave, "not a RIFF"},
      {"MIDI named .wav", smf, wave, "MIDI"},
      {"RMID named .wav", Riff("RMID", Chunk("data", smf)), wave, "MIDI"},
      {"other RIFF form", Riff("AVI ", Fmt8k() + Data(100)), wave, "not WAVE"},
      {"RIFF header alone", "RIFF", wave, "not a RIFF"},
      {"no fmt", Riff("WAVE", Data(100)), wave, "fmt"},
      {"no data", Riff("WAVE", Fmt8k()), wave, "data"},
      {"data before a cut-off fmt", Riff("WAVE", Data(10)) + "fmt " + Le(16, 4) + "abc", wave,
       "too short"},
      {"fmt too short", Riff("WAVE", Chunk("fmt ", Le(1, 2) + Le(1, 2)) + Data(100)), wave,
       "too short"},
      {"zero byte rate", Riff("WAVE", Fmt(1, 1, 8000, 0, 1, 8) + Data(100)), wave, "byte rate"},
      {"zero channels", Riff("WAVE", Fmt(1, 0, 8000, 8000, 1, 8) + Data(100)), wave, "channels"},
      {"zero sample rate", Riff("WAVE", Fmt(1, 1, 0, 8000, 1, 8) + Data(100)), wave, "rate"},
      {"MP3 inside RIFF", Riff("WAVE", Fmt(0x55, 1, 8000, 1000, 1, 0) + Data(100)), wave,
       "unsupported"},
      {"short extensible", Riff("WAVE", Fmt(0xFFFE, 1, 8000, 8000, 1, 8) + Data(100)), wave,
       "extensible"},
      {"empty MIDI", "", midi, "empty"},
      {"garbage named .mid",
       "\x7F"
       "ELF garbage bytes here",
       midi, "MThd"},
      {"wave named .mid", wav, midi, "wave"},
      {"other RIFF form named .mid", Riff("AVI ", Chunk("data", smf)), midi, "RMID"},
      {"RMID without data", Riff("RMID", Chunk("INFO", "x")), midi, "data"},
      {"header only four bytes long", "MThd" + Be(4, 4) + Be(0, 4) + "MTrk" + Be(0, 4), midi,
       "too short"},
      {"header cut short", "MThd" + Be(6, 4) + Be(0, 2), midi, "cut short"},
      {"format 3", Smf(3, 480, {kEnd}), midi, "format 3"},
      {"no tracks announced", Smf(1, 480, {}) + "MTrk" + Be(4, 4) + kEnd, midi, "no tracks"},
      {"no track chunk", "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(480, 2), midi, "track"},
      {"division zero", Smf(0, 0, {kEnd}), midi, "division"},
      {"SMPTE 20 fps", Smf(0, 0xEC04, {kEnd}), midi, "frame rate"},
      {"SMPTE no ticks per frame", Smf(0, 0xE700, {kEnd}), midi, "ticks per frame"},
  };
  for (const Refused& c : cases) {
    // A new string for each case, so a reason left from the case before cannot satisfy the search
    // below.
    std::string why;
    EXPECT_FALSE(ProbeSound(c.bytes, c.kind, &why).has_value()) << c.what;
    EXPECT_NE(why.find(c.reasonPart), std::string::npos) << c.what << ": " << why;
  }
}

// ---- What a synthesiser can play in time ----

// `count` note-ons, `perTick` of them on each tick and `ticks` (delta VLQ bytes) apart, the
// same note on rotating channels.
std::string Notes(int count, int perTick, std::string_view ticks) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    // The wait goes before the first note of each group except the very first, which sounds at
    // tick 0. Notes(20000, 1000, quarter) thus makes 20 groups half a second apart. When `count`
    // equals `perTick` there is one group and `ticks` is not used.
    out += i % perTick == 0 && i > 0 ? std::string(ticks) : std::string(1, '\0');
    // The channel changes with each note, so each needs its own status byte. With a one-byte delta
    // a note takes 4 bytes.
    out += Bytes({0x90 | (i % 16), 60, 100});
  }
  return out;
}

TEST(ProbeSound, RefusesMidiThatNoSynthesiserCouldPlayInTime) {
  const SoundKind midi = SoundKind::Midi;
  const std::string quarter = Bytes({0x83, 0x60});  // 480 ticks: 0.5 s at 120 bpm
  const std::string tick = Bytes({0x01});           // 1 tick: 1/960 s
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // nullptr: playable
  };
  // Density is judged by time, not by ticks: 21 notes a tick are 20,160 a second at 960 ticks a
  // second, but 10,080 at half the tempo. The 21,000 notes spread over 1000 ticks, a little more
  // than the 960 in a second, so a whole second is full of them. Notes of different tracks add up
  // when they fall together: 600 and 600 in format 1, or three times 400 in format 2 when the
  // tracks take no time. A quarter's wait at the end of each track sets those 400 apart.
  const Case cases[] = {
      {"100,000 notes at tick 0 (400 KB)", Smf(0, 480, {Notes(100000, 100000, "") + kEnd}),
       "at one instant"},
      {"1000 at once, every half second", Smf(0, 480, {Notes(20000, 1000, quarter) + kEnd}),
       nullptr},
      {"1001 at once", Smf(0, 480, {Notes(1001, 1001, "") + kEnd}), "at one instant"},
      {"600 at once on each of two tracks, played together",
       Smf(1, 480, {Notes(600, 600, "") + kEnd, Notes(600, 600, "") + kEnd}), "at one instant"},
      {"format 2: empty tracks one after another all start at once",
       Smf(2, 480, std::vector<std::string>(3, Notes(400, 400, "") + kEnd)), "at one instant"},
      {"format 2: the same tracks a quarter long each",
       Smf(2, 480,
           std::vector<std::string>(
               3, Notes(400, 400, "") + Bytes({0x83, 0x60}) + Bytes({0xFF, 0x2F, 0x00}))),
       nullptr},
      // 20 a tick, 960 ticks a second: 19,200 a second.
      {"19,200 a second for ten seconds", Smf(0, 480, {Notes(192000, 20, tick) + kEnd}), nullptr},
      {"21 a tick: 20,160 a second", Smf(0, 480, {Notes(21000, 21, tick) + kEnd}),
       "in one second of music"},
      {"the same at half the tempo: 10,080 a second",
       Smf(0, 480, {Tempo(1000000) + Notes(21000, 21, tick) + kEnd}), nullptr},
      {"a tick apart but SMPTE 1/2500 s: 52,500 a second",
       Smf(0, 0xE764, {Notes(21000, 21, tick) + kEnd}), "in one second of music"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const auto info = ProbeSound(c.bytes, midi, &why);
    if (!c.refusal) {
      EXPECT_TRUE(info.has_value()) << why;
      continue;
    }
    EXPECT_FALSE(info.has_value());
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    // The general phrase must stand in the message beside the particular limit that was passed.
    EXPECT_NE(why.find("too dense to play"), std::string::npos) << why;
  }
}

TEST(ProbeSound, DemoSoundsPlayAsLongAsTheyWereMade) {
  // The generator states each sound's length itself, so this sets its sums against those of the
  // reader. The kind comes from the name's extension, as no kind is given with the sound.
  for (const demo_media::DemoSound& sound : demo_media::MakeDemoSounds()) {
    std::optional<SoundKind> kind = SoundKindForExtension(sound.name);
    ASSERT_TRUE(kind.has_value()) << sound.name;
    std::string why;
    std::optional<SoundInfo> info = ProbeSound(sound.bytes, *kind, &why);
    ASSERT_TRUE(info.has_value()) << sound.name << ": " << why;
    EXPECT_EQ(info->lengthMs, sound.lengthMs) << sound.name;
  }
}

TEST(ProbeSoundFile, ReadsFilesAndRefusesMissingAndHugeOnes) {
  // A writable array, because mkdtemp puts the folder's real name in place of the X's.
  char folder[] = "/tmp/soundfile_test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string good = std::string(folder) + "/good.wav";
  const std::string huge = std::string(folder) + "/huge.wav";
  ASSERT_TRUE(ReplaceFileAtomically(good, Riff("WAVE", Fmt8k() + Data(8000))));
  // Sparse: a valid header followed by a hole, one byte over the limit.
  ASSERT_TRUE(ReplaceFileAtomically(huge, Riff("WAVE", Fmt8k() + Data(8000))));
  // Growing the file by truncate writes no data, so the test needs no 64 MB of disk. The start is
  // the same valid sound as in the good file, which leaves the size as the reason to refuse it.
  ASSERT_EQ(truncate(huge.c_str(), off_t(kMaxSoundFileBytes) + 1), 0);

  std::string why;
  std::optional<SoundInfo> info = ProbeSoundFile(good, SoundKind::Wave, &why);
  ASSERT_TRUE(info.has_value()) << why;
  EXPECT_EQ(info->lengthMs, 1000);

  // The kind asked for decides how the bytes are read: the file just measured as a wave is refused
  // as MIDI.
  EXPECT_FALSE(ProbeSoundFile(good, SoundKind::Midi, &why).has_value());
  EXPECT_FALSE(ProbeSoundFile(huge, SoundKind::Wave, &why).has_value());
  EXPECT_NE(why.find("64 MB"), std::string::npos) << why;
  EXPECT_FALSE(
      ProbeSoundFile(std::string(folder) + "/missing.wav", SoundKind::Wave, &why).has_value());
  EXPECT_NE(why.find("cannot read"), std::string::npos) << why;
  // A path that exists but is a folder has to be refused like a missing file, not read as an empty
  // sound.
  EXPECT_FALSE(ProbeSoundFile(folder, SoundKind::Wave, &why).has_value());

  // Both files go first, since rmdir removes an empty folder only.
  unlink(good.c_str());
  unlink(huge.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace platform::media
