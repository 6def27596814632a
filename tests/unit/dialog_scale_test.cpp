#include "platform/graphics/dialog_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using platform::DialogScale;
using platform::Rect;

TEST(DialogScale, FollowsTheResolutionInQuarters) {
  struct Case {
    double dpi;
    int quarters;
  } cases[] = {{0, 4},   {-5, 4},  {72, 4},  {96, 4},  {100, 4},  {108, 5},
               {120, 5}, {144, 6}, {168, 7}, {192, 8}, {288, 12}, {1e9, 32}};
  for (const auto& c : cases) EXPECT_EQ(DialogScale::ForDpi(c.dpi).Quarters(), c.quarters) << c.dpi;
  EXPECT_TRUE(DialogScale::ForDpi(96).Designed());
  EXPECT_TRUE(DialogScale::ForDpi(std::nan("")).Designed());
}

TEST(DialogScale, ScalesEdgesSoNeighboursStayNeighbours) {
  const DialogScale half = DialogScale::ForDpi(144);
  EXPECT_EQ(half.Of(607), 911);  // 910.5, halves up
  EXPECT_EQ(half.Of(Rect{11, 8, 281, 71}), (Rect{17, 12, 422, 107}));
  // Two controls side by side share their scaled edge.
  EXPECT_EQ(half.Of(Rect{0, 0, 3, 3}).right, half.Of(Rect{3, 0, 6, 3}).left);
  EXPECT_EQ(half.FontOf(11), 16);  // 16.5, halves down: the text still fits
  EXPECT_EQ(half.FontOf(1), 1);
  const DialogScale twice = DialogScale::ForDpi(192);
  EXPECT_EQ(twice.Of(Rect{11, 8, 281, 71}), (Rect{22, 16, 562, 142}));
  // A point of the screen goes back to the design's point it shows.
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(twice.Back(x), x / 2);
    EXPECT_EQ(half.Back(half.Of(x)), x) << x;
  }
  EXPECT_EQ(twice.Back(-1), -1);
}

TEST(DialogScale, DrawsEachDesignedPixelAsABlock) {
  // Three pixels of a row, at 1.5: 5 pixels (4.5 rounded up), the middle of each showing its
  // source; at 2 each pixel twice.
  const std::vector<std::uint32_t> row = {1, 2, 3};
  const platform::PixelView source{row.data(), 3, 1, 3};
  auto draw = [&](double dpi) {
    const platform::PixelImage image = platform::ScaledImage(source, DialogScale::ForDpi(dpi));
    return std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.begin() + image.width);
  };
  EXPECT_EQ(draw(192), (std::vector<std::uint32_t>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(draw(144), (std::vector<std::uint32_t>{1, 1, 2, 3, 3}));
  EXPECT_EQ(draw(96), row);
}

}  // namespace
