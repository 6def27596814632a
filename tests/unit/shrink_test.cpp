// Shrinking rows as they come (platform/graphics/shrink.h) against a plain area mean, and the
// draws a surface keeps back (Surface::DrawLater) against the same draws made at once.
#include "platform/graphics/shrink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/surface.h"

namespace platform::graphics {
namespace {

std::uint32_t Pixel(int x, int y) {
  return std::uint32_t((x * 13 + y * 3) & 255) << 16 | std::uint32_t((x * y) & 255) << 8 |
         std::uint32_t((x + 5 * y) & 255);
}

// Each output pixel the mean of the input area under it, worked out pixel by pixel.
std::vector<std::uint32_t> AreaMean(int inW, int inH, int outW, int outH) {
  std::vector<std::uint32_t> out;
  const double sx = double(inW) / outW, sy = double(inH) / outH;
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      for (int iy = int(y * sy); iy < inH && iy < (y + 1) * sy; ++iy)
        for (int ix = int(x * sx); ix < inW && ix < (x + 1) * sx; ++ix) {
          const double w = (std::min<double>(ix + 1, (x + 1) * sx) - std::max<double>(ix, x * sx)) *
                           (std::min<double>(iy + 1, (y + 1) * sy) - std::max<double>(iy, y * sy));
          for (int c = 0; c < 3; ++c) sum[c] += w * double((Pixel(ix, iy) >> (16 - 8 * c)) & 255);
          area += w;
        }
      std::uint32_t p = 0;
      for (int c = 0; c < 3; ++c) p |= std::uint32_t(std::lround(sum[c] / area)) << (16 - 8 * c);
      out.push_back(p);
    }
  return out;
}

int Worst(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
  return worst;
}

// The shrinker's output for rows given in the order a file stores them.
std::vector<std::uint32_t> Shrunk(int inW, int inH, int outW, int outH, bool bottomUp,
                                  int rowsGiven = -1) {
  std::vector<std::uint32_t> out(std::size_t(outW) * std::size_t(outH), 0xFFFFFFFFu);
  std::vector<int> emitted;
  RowShrinker shrinker(inW, inH, outW, outH, bottomUp, [&](int y, const std::uint32_t* row) {
    emitted.push_back(y);
    // The fourth byte is zero, whatever the rows held there.
    for (int x = 0; x < outW; ++x) EXPECT_EQ(row[x] >> 24, 0u) << x << "," << y;
    std::copy(row, row + outW, out.begin() + std::ptrdiff_t(y) * outW);
  });
  std::vector<std::uint32_t> row(static_cast<std::size_t>(inW));
  for (int r = 0; r < (rowsGiven < 0 ? inH : rowsGiven); ++r) {
    const int y = bottomUp ? inH - 1 - r : r;
    // As libjpeg-turbo gives them: 0xFF in the fourth byte.
    for (int x = 0; x < inW; ++x) row[std::size_t(x)] = Pixel(x, y) | 0xFF000000u;
    shrinker.AddRow(row.data());
  }
  shrinker.Finish();
  EXPECT_EQ(emitted.size(), std::size_t(outH));  // each row once
  return out;
}

TEST(RowShrinker, EachPixelIsTheMeanOfTheAreaUnderIt) {
  const struct {
    int inW, inH, outW, outH;
  } kCases[] = {
      {40, 30, 40, 30},   // the same size: a copy
      {40, 30, 20, 15},   // halves
      {40, 30, 39, 29},   // a little smaller
      {41, 31, 7, 5},     // far smaller, at no whole ratio
      {300, 10, 1, 1},    // all to one pixel
      {10, 300, 10, 17},  // one side only
  };
  for (const auto& c : kCases) {
    for (bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::to_string(c.inW) + "x" + std::to_string(c.inH) + " to " +
                   std::to_string(c.outW) + "x" + std::to_string(c.outH) +
                   (bottomUp ? ", bottom up" : ""));
      EXPECT_LE(Worst(Shrunk(c.inW, c.inH, c.outW, c.outH, bottomUp),
                      AreaMean(c.inW, c.inH, c.outW, c.outH)),
                1);
    }
  }
  // The same size is exact.
  EXPECT_EQ(Worst(Shrunk(40, 30, 40, 30, false), AreaMean(40, 30, 40, 30)), 0);
}

TEST(RowShrinker, RowsThatNeverCameCountAsBlack) {
  const auto out = Shrunk(20, 20, 10, 10, false, 10);
  for (int y = 5; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(out[std::size_t(y) * 10 + std::size_t(x)], 0u);
  const auto reference = AreaMean(20, 20, 10, 10);
  EXPECT_LE(Worst(std::vector<std::uint32_t>(out.begin(), out.begin() + 50),
                  std::vector<std::uint32_t>(reference.begin(), reference.begin() + 50)),
            1);
}

// ---- Draws kept back ----

std::shared_ptr<const PixelImage> Picture(int width, int height, int seed) {
  auto image = std::make_shared<PixelImage>();
  image->width = width;
  image->height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image->pixels.push_back(Pixel(x + seed, y * seed));
  return image;
}

TEST(SurfaceDrawLater, ShowsWhatTheSameDrawsMadeAtOnceShow) {
  // Slides in from each edge, a few pixels a step, with reads at random steps between (a
  // frame: a part copied out, then the whole), scaled draws, fills and another picture's draws
  // among them; both surfaces must show the same at every read.
  std::mt19937 random(7);
  const auto big = Picture(90, 70, 1), other = Picture(30, 20, 3);
  Surface later, now;
  later.Resize(64, 48);
  now.Resize(64, 48);
  int reads = 0;
  for (int edge = 0; edge < 4; ++edge) {
    for (int p = -90; p <= 90; p += 1 + int(random() % 4)) {
      Rect dest;
      switch (edge) {
        case 0:
          dest = Rect{p, 0, p + 90, 70};
          break;
        case 1:
          dest = Rect{-p, 0, -p + 90, 70};
          break;
        case 2:
          dest = Rect{0, p, 90, p + 70};
          break;
        default:
          dest = Rect{0, -p, 90, -p + 70};
          break;
      }
      const Rect source{0, 0, 90, 70};
      const Rect clip = random() % 5 == 0 ? Rect{3, 2, 60, 40} : later.Bounds();
      const auto& image = random() % 9 == 0 ? other : big;
      const Rect src = image == other ? Rect{0, 0, 30, 20} : source;
      const Rect dst = random() % 7 == 0 ? Rect{dest.left, dest.top, dest.left + 45, dest.top + 35}
                                         : Rect{dest.left, dest.top, dest.left + src.Width(),
                                                dest.top + src.Height()};
      later.DrawLater(image, src, dst, clip);
      now.DrawScaled(*image, src, dst, clip);
      if (random() % 11 == 0) {
        later.Fill(Rect{5, 5, 20, 9}, 0x123456);
        now.Fill(Rect{5, 5, 20, 9}, 0x123456);
      }
      if (random() % 3 == 0) {
        ++reads;
        // Copied out without making the pending draw (a Wayland frame), then read whole.
        const int x0 = int(random() % 64), y0 = int(random() % 48);
        const Rect area{x0, y0, x0 + 1 + int(random() % 64), y0 + 1 + int(random() % 48)};
        std::vector<std::uint32_t> copied(64 * 48, 0), expected(64 * 48, 0);
        later.CopyShown(area, copied.data(), 64);
        now.CopyShown(area, expected.data(), 64);
        ASSERT_EQ(copied, expected) << edge << " " << p;
        ASSERT_EQ(later.ToImage().pixels, now.ToImage().pixels) << edge << " " << p;
      }
    }
  }
  EXPECT_GT(reads, 50);
  EXPECT_EQ(later.ToImage().pixels, now.ToImage().pixels);
}

TEST(SurfaceDrawLater, ADrawCoveredByTheNextIsNeverMadeAndFlushLetsThePictureGo) {
  Surface s;
  s.Resize(20, 10);
  auto first = std::make_shared<PixelImage>(*Picture(10, 10, 1));
  std::weak_ptr<const PixelImage> held = first;
  s.DrawLater(std::move(first), Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10}, s.Bounds());
  EXPECT_FALSE(held.expired());  // kept for when the surface is read
  // A draw over all of it: the first is dropped unmade, and its picture with it.
  auto second = Picture(20, 10, 2);
  s.DrawLater(second, Rect{0, 0, 20, 10}, Rect{0, 0, 20, 10}, s.Bounds());
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(second.use_count(), 2);
  s.Flush();
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(s.Pixels()[5], second->pixels[5]);
  // Resized, the surface is black and keeps nothing back.
  s.DrawLater(second, Rect{0, 0, 20, 10}, Rect{0, 0, 20, 10}, s.Bounds());
  s.Resize(20, 10);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(s.Pixels()[5], 0u);
}

}  // namespace
}  // namespace platform::graphics
