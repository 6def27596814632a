#include "platform/system/random.h"

#include <vector>

#include "fresh_machine.h"

namespace {

using RandomChoice = FreshMachine;

// Every position equally likely: over many draws each count stays near its share, for a
// range that does not divide the generator's range evenly.
TEST_F(RandomChoice, EveryPositionIsEquallyLikely) {
  M();
  platform::Randomize();
  const int n = 7;
  const int draws = 70000;
  std::vector<int> counts(n, 0);
  for (int i = 0; i < draws; ++i) {
    int r = platform::Random(n);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, n);
    counts[size_t(r)]++;
  }
  double chi = 0;
  for (int c : counts) chi += double(c - draws / n) * (c - draws / n) / (draws / n);
  EXPECT_LT(chi, 30.0);  // far beyond the 0.01% tail for 6 degrees of freedom
  EXPECT_EQ(platform::Random(0), 0);
  EXPECT_EQ(platform::Random(1), 0);
}

TEST_F(RandomChoice, ReseedingFromTheSameTimeOfDayRepeatsTheDraw) {
  M();
  platform::Randomize();
  int first = platform::Random(1000000);
  platform::Randomize();
  EXPECT_EQ(platform::Random(1000000), first);
}

}  // namespace
