// MIDI on the desktop renders outside the audio callback: a stop never waits for FluidSynth,
// however long the file keeps it busy. Through SDL's silent driver.
#include "platform/backend/shared/midi_stream.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/shared/sound.h"
#include "platform/base/files.h"

namespace shared = platform::shared;
using Clock = std::chrono::steady_clock;

namespace {

class QuietLoop : public shared::AudioLoop {
 public:
  void Awake(void (*)(void*), void*) override {}
  void After(double, void (*)(void*), void*) override {}
  void Cancel(void (*)(void*), void*) override {}
};

std::string Vlq(unsigned n) {
  std::string out(1, char(n & 0x7F));
  while (n >>= 7) out.insert(out.begin(), char(0x80 | (n & 0x7F)));
  return out;
}

// General MIDI system resets, 1000 at each of 20 instants half a millisecond apart: no denser
// than the sound check lets through, yet FluidSynth spends about 25 us on each, all of it in
// the first render of the play.
std::string SystemResets() {
  const std::string reset = "\xF0\x05\x7E\x7F\x09\x01\xF7";
  std::string track = std::string("\x00\xFF\x51\x03\x0F\x42\x40", 7);  // 2000 ticks a second
  for (int instant = 0; instant < 20; ++instant) {
    for (int i = 0; i < 1000; ++i) track += Vlq(instant > 0 && i == 0 ? 1 : 0) + reset;
  }
  track += Vlq(2000) + std::string("\x90\x3C\x00", 3) + std::string("\x00\xFF\x2F\x00", 4);
  std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x07\xD0", 14) + "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) file += char((track.size() >> shift) & 0xFF);
  return file + track;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class MidiStop : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_midi.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = platform::JoinPath(folder_, "resets.mid");
    ASSERT_TRUE(platform::ReplaceFileAtomically(path_, SystemResets()));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string folder_;
  std::string path_;
};

}  // namespace

TEST_F(MidiStop, TakesNoLongerThan100MsWhileTheSynthesiserIsBusy) {
  QuietLoop loop;
  shared::AudioOutput output(loop);
  std::string why;
  ASSERT_TRUE(output.Ready(&why)) << why;
  ASSERT_FALSE(output.SoundFont().empty()) << "no General MIDI soundfont (scripts/setup.sh)";

  // The file does keep FluidSynth busy in one render: what a stop inside the audio callback
  // would wait for.
  {
    auto synth = shared::MidiSynth::Load(output.SoundFont(), 44100, &why);
    ASSERT_TRUE(synth) << why;
    ASSERT_TRUE(synth->Start(*platform::ReadWholeFile(path_)));
    std::vector<std::int16_t> frames(2 * 512);
    const auto start = Clock::now();
    synth->Render(frames.data(), 512);
    ASSERT_GE(Ms(Clock::now() - start), 200.0) << "the file no longer keeps FluidSynth busy";
  }

  auto device = output.CreateDevice();
  ASSERT_TRUE(device->Open(path_, &why)) << why;
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE("play " + std::to_string(play + 1));
    bool ended = false, completed = true;
    ASSERT_TRUE(device->Play([&](bool c) {
      ended = true;
      completed = c;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // inside the resets by now
    const auto start = Clock::now();
    device->Stop();
    EXPECT_LE(Ms(Clock::now() - start), 100.0);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(completed);
  }
  // Closing the file and the output does not wait either.
  const auto start = Clock::now();
  device.reset();
  EXPECT_LE(Ms(Clock::now() - start), 100.0);
}
