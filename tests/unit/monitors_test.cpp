/*
 * Checks the geometry of several monitors, from the text or list that describes them to the pixels
 * drawn on them. A layout keeps its primary monitor first, and later steps rely on that order. A
 * picture is fitted into a monitor's rectangle, and that fitted rectangle then serves to map
 * damaged areas, pointer positions and the drawing itself. Rectangles are left, top, right,
 * bottom, with the right and bottom edges outside. The last test follows the same list from
 * machine.ini to the screen size programs see.
 */
#include "platform/graphics/monitors.h"

#include <gtest/gtest.h>

#include "fresh_machine.h"

namespace {

using platform::FitInto;
using platform::MonitorLayout;
using platform::Rect;

// Each entry is width x height and then the signed position, turned into edges: 1280x1024+1920+0
// ends at 1920 + 1280 = 3200. Blanks around an entry and a capital X are accepted, and so is
// "+-10" for a negative position.
TEST(MonitorList, ParsesWhatTheMachineFileSays) {
  struct Case {
    const char* text;
    std::vector<Rect> monitors;
  } cases[] = {
      {"1920x1080+0+0,1280x1024+1920+0", {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}},
      {" 800x600-800+0 , 1024X768+0+-10 ", {{-800, 0, 0, 600}, {0, -10, 1024, 758}}},
      {"1x1+0+0", {{0, 0, 1, 1}}},
  };
  for (const auto& c : cases) {
    auto layout = platform::ParseMonitors(c.text);
    ASSERT_TRUE(layout) << c.text;
    EXPECT_EQ(layout->monitors, c.monitors) << c.text;
    // Formatting may tidy up the text, so the round trip compares layouts and not strings.
    EXPECT_EQ(platform::ParseMonitors(platform::FormatMonitors(*layout)), layout) << c.text;
  }
  // One bad entry spoils the whole list, as does a trailing comma. Zero sizes, a missing position,
  // a doubled plus and a number out of range are refused too.
  for (const char* bad :
       {"", "1920x1080", "0x10+0+0", "10x0+0+0", "axb+0+0", "1920x1080+0+0,", "99999999x1+0+0",
        "10x10+0+0 junk", "10x10+0", "-10x10+0+0", "10x10++0+0"}) {
    std::string why;
    EXPECT_FALSE(platform::ParseMonitors(bad, &why)) << bad;
    // Each refusal must also give a reason.
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(MonitorList, ThePrimaryComesFirstAndEmptyMonitorsGo) {
  const std::vector<Rect> listed{{0, 0, 1280, 1024}, {1280, 0, 1280, 0}, {1280, 0, 3200, 1080}};
  // The index counts in the list as it was passed in, before empty monitors are dropped: 2 still
  // means the third entry although the second one goes.
  auto flagged = platform::LayoutFromList(listed, 2);
  ASSERT_TRUE(flagged);
  EXPECT_EQ(flagged->monitors, (std::vector<Rect>{listed[2], listed[0]}));
  // With -1 no monitor is flagged as primary, and the first one keeps its place.
  auto unflagged = platform::LayoutFromList(listed, -1);
  ASSERT_TRUE(unflagged);
  EXPECT_EQ(unflagged->monitors, (std::vector<Rect>{listed[0], listed[2]}));
  EXPECT_EQ(unflagged->Bounds(), (Rect{0, 0, 3200, 1080}));
  // A list with nothing but empty monitors gives no layout, even if one of them is flagged.
  EXPECT_FALSE(platform::LayoutFromList({{5, 5, 5, 9}}, 0));
  EXPECT_FALSE(platform::LayoutFromList({}, -1));
}

TEST(MonitorList, TheEdgeMonitorsAreNamedByTheWindowSystemsNumbers) {
  // Xinerama's heads in its own order; the layout the primary first.
  const Rect left{-1280, 100, 0, 1124}, primary{0, 0, 1920, 1080}, right{1920, 0, 3200, 720},
      below{0, 1080, 1920, 2160};
  struct Case {
    std::vector<Rect> layout, heads;
    // The values are positions in heads, not in the layout. In the third case the tops are 0, 100
    // and 0, and the tie goes to the primary, 0; the lowest bottom, 1124, and the leftmost edge,
    // -1280, are both head 1; the rightmost edge, 3200, is head 2.
    std::optional<std::array<int, 4>> edges;  // top, bottom, left, right
  } cases[] = {
      {{primary}, {primary}, std::array{0, 0, 0, 0}},
      {{primary, right}, {right, primary}, std::array{1, 1, 1, 0}},  // equal tops: the primary
      {{primary, left, right}, {primary, left, right}, std::array{0, 1, 1, 2}},
      {{primary, below, left}, {below, left, primary}, std::array{2, 0, 1, 2}},
      // Heads the layout lacks are no matter; a monitor without a head is.
      {{primary}, {right, primary, below}, std::array{1, 1, 1, 1}},
      {{primary, right}, {primary}, std::nullopt},
      {{primary}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Index 0 keeps the order written in the case, so its first rectangle is the primary.
    auto layout = platform::LayoutFromList(c.layout, 0);
    ASSERT_TRUE(layout);
    EXPECT_EQ(platform::EdgeMonitors(*layout, c.heads), c.edges)
        << platform::FormatMonitors(*layout);
  }
}

// The tighter side decides the scale and the rest is split into two bars. For 1920x1080 in
// 1280x1024 the height is 1280 * 1080 / 1920 = 720, and (1024 - 720) / 2 = 152 rows stay black
// above it. A side that would round to nothing becomes one pixel, as with 1x3000, whose column
// starts at (100 - 1) / 2 = 49.
TEST(MonitorFit, KeepsTheAspectBetweenBlackBars) {
  struct Case {
    int width, height;
    Rect monitor, fitted;
  } cases[] = {
      {1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},           // the primary itself
      {1920, 1080, {1920, 0, 3200, 1024}, {1920, 152, 3200, 872}},    // bars above and below
      {1024, 768, {0, 0, 1920, 1080}, {240, 0, 1680, 1080}},          // bars left and right
      {1280, 1024, {-1920, 100, 0, 1180}, {-1635, 100, -285, 1180}},  // left of the primary
      {3, 1, {0, 0, 2, 2}, {0, 0, 2, 1}},                             // rounded, never empty
      {1, 3000, {0, 0, 100, 100}, {49, 0, 50, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitInto(c.width, c.height, c.monitor), c.fitted)
        << c.width << "x" << c.height << " into " << c.monitor.Width() << "x" << c.monitor.Height();
  }
  // A picture without width has no aspect to keep; the result is empty.
  EXPECT_TRUE(FitInto(0, 10, Rect{0, 0, 10, 10}).Empty());
}

TEST(MonitorFit, AreasAndPointsMapBothWays) {
  const Rect fitted{1920, 152, 3200, 872};  // 1920x1080 shown at two thirds
  // The extra pixel round an area is cut off at the fitted rectangle, so the whole picture gives
  // exactly that rectangle.
  EXPECT_EQ(platform::FittedArea(Rect{0, 0, 1920, 1080}, 1920, 1080, fitted), fitted);
  // A damaged 300x300 square at (300, 300) shows as 200x200 at (200, 200), a pixel more round.
  EXPECT_EQ(platform::FittedArea(Rect{300, 300, 600, 600}, 1920, 1080, fitted),
            (Rect{1920 + 199, 152 + 199, 1920 + 401, 152 + 401}));
  int x = 0, y = 0;
  // Taken from the fitted corner and scaled by 3/2: 200 becomes 300 and 100 becomes 150.
  platform::PointInPicture(1920 + 200, 152 + 100, 1920, 1080, fitted, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(300, 150));
  platform::PointInPicture(1930, 0, 1920, 1080, fitted, &x, &y);  // on the bar: the edge
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(15, 0));
  // Beyond the far corner the answer is the last pixel, 1919 and 1079, so the result can always
  // index the picture.
  platform::PointInPicture(4000, 2000, 1920, 1080, fitted, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1919, 1079));
}

TEST(MonitorFit, UncoveredIsWhatNoMonitorShows) {
  const Rect whole{0, 0, 3200, 1080};
  auto bars = platform::Uncovered(whole, {{0, 0, 1920, 1080}, {1920, 152, 3200, 872}});
  long long area = 0;
  for (const Rect& r : bars) {
    EXPECT_EQ(r.Intersect(Rect{0, 0, 1920, 1080}), Rect{});
    EXPECT_EQ(r.Intersect(Rect{1920, 152, 3200, 872}), Rect{});
    area += (long long)r.Width() * r.Height();
  }
  // The pieces lie outside both monitors, so their areas must add up to what the second one leaves
  // of its 1280x1080 strip. A gap would lower the sum, and pieces overlapping each other would
  // raise it.
  EXPECT_EQ(area, 1280LL * 1080 - 1280LL * 720);
  EXPECT_TRUE(platform::Uncovered(whole, {whole}).empty());
}

// A picture of four coloured quarters.
std::vector<std::uint32_t> Quarters(int w, int h) {
  // Rows follow each other without padding, so callers pass the width as the stride too. The
  // colours are red and green above, blue and yellow below.
  std::vector<std::uint32_t> p(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[size_t(y) * size_t(w) + size_t(x)] =
          y < h / 2 ? (x < w / 2 ? 0xff0000u : 0x00ff00u) : (x < w / 2 ? 0x0000ffu : 0xffff00u);
  return p;
}

TEST(MonitorFit, DrawingInPiecesGivesTheWholeDrawing) {
  // The desktop presents damaged pieces, the snapshot draws it whole: the pixels must agree.
  const int w = 192, h = 108;
  auto source = Quarters(w, h);
  const platform::PixelView view{source.data(), w, h, w};
  // Two thirds of 192x108, set off from the corner so that a mix-up of target and picture
  // coordinates shows.
  const Rect fitted{3, 5, 3 + 128, 5 + 72};
  std::vector<std::uint32_t> whole(140 * 90, 0), pieces(140 * 90, 0);
  platform::DrawFitted(view, fitted, {whole.data(), 140, 90, 140}, Rect{0, 0, 140, 90});
  // The areas overlap and together cover the whole picture. Pixels drawn twice must come out the
  // same, which holds only if sampling depends on the fitted rectangle and not on the piece being
  // drawn.
  for (const Rect& damage :
       {Rect{0, 0, 50, 50}, Rect{40, 30, 192, 60}, Rect{0, 50, 192, 108}, Rect{0, 0, 192, 40}})
    platform::DrawFitted(view, fitted, {pieces.data(), 140, 90, 140},
                         platform::FittedArea(damage, w, h, fitted));
  // The pieces cover the picture; outside it nothing was drawn.
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(whole[0], 0u);
  EXPECT_EQ(whole[size_t(5 + 10) * 140 + 3 + 10], 0xff0000u);
  EXPECT_EQ(whole[size_t(5 + 60) * 140 + 3 + 120], 0xffff00u);
  EXPECT_EQ(whole[size_t(5 + 72) * 140 + 3], 0u);  // the row below the picture
}

TEST(MonitorFit, TheDesktopShowsThePrimaryOneToOneAndTheOthersFitted) {
  const int w = 64, h = 36;
  auto source = Quarters(w, h);
  // The primary is listed first but lies to the right of the other monitor, so it starts at column
  // 32 of the 96x40 image.
  auto layout = platform::ParseMonitors("64x36+32+0,32x40+0+0");
  ASSERT_TRUE(layout);
  auto image = platform::DesktopImage({source.data(), w, h, w}, *layout);
  ASSERT_EQ(std::make_pair(image.width, image.height), std::make_pair(96, 40));
  auto at = [&](int x, int y) { return image.pixels[size_t(y) * 96 + size_t(x)]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(at(32 + x, y), source[size_t(y) * w + size_t(x)]);
  for (int x = 32; x < 96; ++x) EXPECT_EQ(at(x, 38), 0u);  // below the primary: no monitor
  // The other monitor: 32x18 between bars of 11 rows above and below.
  EXPECT_EQ(at(16, 5), 0u);
  // 64x36 in a monitor 32 wide is 32x18, on rows 11 to 28. This point and the next lie well inside
  // the red and yellow quarters, away from the blended middle.
  EXPECT_EQ(at(4, 13), 0xff0000u);
  EXPECT_EQ(at(28, 26), 0xffff00u);
  EXPECT_EQ(at(16, 34), 0u);
}

using MonitorFacts = FreshMachine;

TEST_F(MonitorFacts, TheScreenIsThePrimaryMonitor) {
  // The first monitor listed is the primary, though the other one sits at the origin. Its size
  // also takes precedence over Width and Height, which differ here to show it.
  WriteMachineIni(
      "[Screen]\r\nWidth=800\r\nHeight=600\r\n"
      "Monitors=1280x1024+1920+0 , 1920x1080+0+0 ; right one first\r\n");
  EXPECT_EQ(M().Facts().monitors.monitors,
            (std::vector<Rect>{{1920, 0, 3200, 1024}, {0, 0, 1920, 1080}}));
  EXPECT_EQ(std::make_pair(M().Facts().screenWidth, M().Facts().screenHeight),
            std::make_pair(1280, 1024));
  EXPECT_EQ(Application->ScreenWidth(), 1280);
  // A list that cannot be read is as if it were not there.
  WriteMachineIni("[Screen]\r\nWidth=800\r\nHeight=600\r\nMonitors=two of them\r\n");
  // Width and Height count again and describe the only monitor.
  EXPECT_EQ(M().Facts().monitors, platform::SingleMonitor(800, 600));
  EXPECT_EQ(M().Facts().screenWidth, 800);
}

}  // namespace
