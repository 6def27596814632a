#include "platform/system/random.h"

#include <random>
#include <vector>

#include "fresh_machine.h"
#include "platform/forms/ports.h"
#include "platform/run/run.h"

namespace {

using RandomChoice = FreshMachine;

// Every position equally likely: over many draws each count stays near its share, for a
// range that does not divide the generator's range evenly.
TEST_F(RandomChoice, EveryPositionIsEquallyLikely) {
  M();
  platform::system::Randomize();
  const int n = 7;
  const int draws = 70000;
  std::vector<int> counts(n, 0);
  for (int i = 0; i < draws; ++i) {
    int r = platform::system::Random(n);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, n);
    counts[size_t(r)]++;
  }
  double chi = 0;
  for (int c : counts) chi += double(c - draws / n) * (c - draws / n) / (draws / n);
  EXPECT_LT(chi, 30.0);  // far beyond the 0.01% tail for 6 degrees of freedom
  EXPECT_EQ(platform::system::Random(0), 0);
  EXPECT_EQ(platform::system::Random(1), 0);
}

// Several draws while the clock stands still (one tick of the display) are the generator's
// successive draws; once the clock has moved, the generator starts again from the new time.
TEST_F(RandomChoice, ReseedsOnlyWhenTheTimeOfDayHasMoved) {
  auto& clock = Run().Clock();
  auto& events = Run().Events();
  auto expected = [](std::mt19937& generator) {
    return std::uniform_int_distribution<int>(0, 999999)(generator);
  };
  std::mt19937 reference(std::uint32_t(clock.TimeOfDayMs()));
  for (int i = 0; i < 3; ++i) {
    platform::system::Randomize();
    EXPECT_EQ(platform::system::Random(1000000), expected(reference)) << i;
  }
  events.WaitForEvents(clock.NowMs() + 5);
  reference.seed(std::uint32_t(clock.TimeOfDayMs()));
  platform::system::Randomize();
  EXPECT_EQ(platform::system::Random(1000000), expected(reference));
  platform::system::Randomize();
  EXPECT_EQ(platform::system::Random(1000000), expected(reference));
}

}  // namespace
