// The desktop's pace of frames (platform/backend/desktop/present.h): however often the pixels
// change, at most one frame a refresh, and the first change after a pause at once.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/backend/desktop/present.h"

namespace platform::desktop {
namespace {

constexpr std::int64_t kMs = 1000000;

TEST(FramePace, ChangesEveryTwoMillisecondsArePresentedAtTheRefreshRate) {
  for (const std::int64_t period : {FramePace::kDefaultPeriodNs, std::int64_t(6944444)}) {
    SCOPED_TRACE(period);
    FramePace pace(period);
    const std::int64_t start = 5000 * kMs;
    int frames = 0, inFirstSecond = 0;
    std::int64_t last = -1, shortest = 1 << 30;
    for (std::int64_t t = start; t < start + 3000 * kMs; t += 2 * kMs) {
      if (!pace.Take(t)) continue;
      ++frames;
      if (t < start + 1000 * kMs) ++inFirstSecond;
      if (last >= 0) shortest = std::min(shortest, t - last);
      last = t;
      EXPECT_GT(pace.NextNs(), t);
    }
    const int rate = int((1000 * kMs + period / 2) / period);
    // No second holds more frames than refreshes, and the grid keeps nearly all of them.
    EXPECT_LE(inFirstSecond, rate + 1);
    EXPECT_LE(frames, 3 * rate + 1);
    EXPECT_GE(frames, 3 * rate * 9 / 10);
    EXPECT_GE(shortest, period - 2 * kMs);  // never two frames within one refresh's steps
  }
}

TEST(FramePace, AfterAPauseTheFirstChangeIsPresentedAtOnce) {
  FramePace pace;
  EXPECT_TRUE(pace.Take(1000 * kMs));
  EXPECT_FALSE(pace.Take(1010 * kMs));
  EXPECT_TRUE(pace.Take(1017 * kMs));
  // Nothing changed for a while: the next change is not held for a grid of long ago.
  EXPECT_TRUE(pace.Take(5000 * kMs));
  EXPECT_EQ(pace.NextNs(), 5000 * kMs + FramePace::kDefaultPeriodNs);
  // A period nothing says is the default's.
  EXPECT_EQ(FramePace(0).PeriodNs(), FramePace::kDefaultPeriodNs);
}

}  // namespace
}  // namespace platform::desktop
