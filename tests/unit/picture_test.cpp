// Pictures on screen: the surface they are drawn into, pictures whose pixels are fewer than
// their own size, and how a picture decoded for the size it is drawn at looks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/surface.h"
// After our headers: jpeglib.h's TRUE and FALSE.
#include "jpeg_writer.h"

namespace {

using platform::DrawSize;
using platform::PixelImage;
using platform::Rect;
using platform::Surface;

std::uint32_t At(const Surface& s, int x, int y) {
  return s.Pixels()[std::size_t(y) * std::size_t(s.Width()) + std::size_t(x)];
}

// ---- The surface ----

bool KernelPromisesAnything() {
  std::ifstream f("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  f >> mode;
  return mode == 1;
}

TEST(Surface, ASizeThatCannotBeHadLeavesTheSurfaceAsItWas) {
  Surface s;
  s.Resize(64, 32);
  s.Fill(Rect{0, 0, 64, 32}, 0x123456);
  const struct {
    int width, height;
    bool onlyWithoutOvercommit;  // refused by the kernel rather than by arithmetic
  } kCases[] = {
      {std::numeric_limits<int>::max(), 2, false},  // rows too long
      {std::numeric_limits<int>::max() / 4, std::numeric_limits<int>::max(), false},
      {1000000, 1000000, true},  // 4 TB
  };
  for (const auto& c : kCases) {
    if (c.onlyWithoutOvercommit && KernelPromisesAnything()) continue;
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_THROW(s.Resize(c.width, c.height), std::bad_alloc);
    ASSERT_EQ(s.Width(), 64);
    ASSERT_EQ(s.Height(), 32);
    EXPECT_EQ(At(s, 63, 31), 0x123456u);
    s.Fill(Rect{0, 0, 64, 32}, 0x654321);  // still a whole surface to draw on
    EXPECT_EQ(At(s, 0, 0), 0x654321u);
    s.Fill(Rect{0, 0, 64, 32}, 0x123456);
  }
  EXPECT_TRUE(Surface::CanHold(3840, 2160));
  EXPECT_FALSE(Surface::CanHold(1000000, 1000000));  // more than any machine's memory
}

TEST(Surface, ASourceRectangleIsScaledOntoItsDestination) {
  // Left half red, right half blue; the right half drawn over the whole surface.
  PixelImage image;
  image.width = 4;
  image.height = 2;
  image.pixels = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  Surface s;
  s.Resize(16, 8);
  s.DrawScaled(image, Rect{2, 0, 4, 2}, Rect{0, 0, 16, 8}, s.Bounds());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(At(s, x, y), 0x0000FFu) << x << "," << y;
  s.DrawScaled(image, Rect{2, 0, 5, 2}, Rect{0, 0, 16, 8}, s.Bounds());  // not on the pixels
  EXPECT_EQ(At(s, 0, 0), 0x0000FFu);
}

// ---- Pictures with fewer pixels than their own size ----

// 2 x 2 pixels standing for a 200 x 100 picture: quarters red, green, blue, white.
std::shared_ptr<const TGraphic> ReducedPicture() {
  auto image = std::make_shared<PixelImage>();
  image->width = 2;
  image->height = 2;
  image->fullWidth = 200;
  image->fullHeight = 100;
  image->pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  return std::make_shared<TBitmap>(image, "C:\\reduced.bmp");
}

class PictureForm : public TForm {
 public:
  explicit PictureForm(TComponent* owner) : TForm(owner, "PictureForm", "TPictureForm") {
    SetBounds(0, 0, 400, 300);
    SetColor(clBlack);
    image = new TImage(this, "image");
    image->AutoSize = true;
    image->SetVisible(true);
  }
  TImage* image;
};

class ReducedPictures : public FreshMachine {
 protected:
  PictureForm* MakeForm() {
    Application->Initialize();
    auto* form = Application->CreateForm<PictureForm>();
    form->Show();
    return form;
  }
};

TEST_F(ReducedPictures, KeepTheirOwnSizeAndAreDrawnAtIt) {
  PictureForm* form = MakeForm();
  form->image->SetLeft(50);
  form->image->SetTop(40);
  form->image->SetGraphic(ReducedPicture());
  EXPECT_EQ(form->image->Width(), 200);  // AutoSize takes the picture's own size
  EXPECT_EQ(form->image->Height(), 100);
  form->Paint();
  const Surface& s = form->Surface();
  // Each pixel covers a quarter of the picture's own size (away from the blended middle).
  EXPECT_EQ(At(s, 50, 40), 0xFF0000u);
  EXPECT_EQ(At(s, 249, 40), 0x00FF00u);
  EXPECT_EQ(At(s, 50, 139), 0x0000FFu);
  EXPECT_EQ(At(s, 249, 139), 0xFFFFFFu);
  EXPECT_EQ(At(s, 250, 40), 0u);  // nothing past its own size
  EXPECT_EQ(At(s, 50, 140), 0u);
}

TEST_F(ReducedPictures, BitmapRectanglesAreInTheOwnSizeAndAReleasedBitmapDrawsNothing) {
  PictureForm* form = MakeForm();
  form->image->SetVisible(false);
  form->Paint();
  TBitmapCanvas bitmap;
  bitmap.Assign(ReducedPicture());
  EXPECT_EQ(bitmap.Width(), 200);
  EXPECT_EQ(bitmap.Height(), 100);
  const TCanvas source = bitmap.Canvas();
  // The picture's right half, at its own size: green above white.
  form->Canvas()->CopyRect(::Rect(0, 0, 100, 100), source, ::Rect(100, 0, 200, 100));
  const Surface& s = form->Surface();
  EXPECT_EQ(At(s, 0, 0), 0x00FF00u);
  EXPECT_EQ(At(s, 99, 99), 0xFFFFFFu);
  EXPECT_EQ(At(s, 100, 0), 0u);
  bitmap.Release();
  EXPECT_EQ(bitmap.Width(), 0);
  form->Canvas()->CopyRect(::Rect(200, 0, 400, 100), source, ::Rect(0, 0, 200, 100));
  EXPECT_EQ(At(form->Surface(), 200, 0), 0u);
}

// ---- How a picture decoded for its drawing size looks ----

// A photograph-like picture: smooth gradients, fine texture and sharp edges, at quality 90.
std::string Photograph(int width, int height) {
  std::uint32_t noise = 12345;
  return EncodeJpeg(width, height, 3, 90, [&](int y, unsigned char* row) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 27) - 16;                       // texture
      const int edge = ((x / 150 + y / 110) % 3 == 0) ? 70 : 0;  // sharp-edged blocks
      const int wave = int(40 * std::sin(x * 0.01) * std::cos(y * 0.013));
      auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x] = clamp(x * 200 / width + n + edge + wave);
      row[3 * x + 1] = clamp(y * 200 / height + n - edge / 2);
      row[3 * x + 2] = clamp(120 + wave + n + edge);
    }
  });
}

// The picture as the display stretches it onto a screen.
PixelImage Stretched(const std::shared_ptr<const PixelImage>& image, int width, int height) {
  Surface s;
  s.Resize(width, height);
  s.DrawScaled(*platform::PrefilterFor(image, width, height), Rect{0, 0, width, height},
               s.Bounds());
  return s.ToImage();
}

struct Difference {
  double mean = 0;        // mean absolute difference of a channel
  double psnr = 0;        // peak signal to noise ratio, dB
  double worstBlock = 0;  // the largest difference of a channel's mean over 4 x 4 pixels
};

// How far apart two pictures of one size are: overall, and where a person would see it (a
// shift of tone over an area, not single pixels of an edge drawn half a pixel apart).
Difference Compare(const PixelImage& a, const PixelImage& b) {
  Difference d;
  double sum = 0, squares = 0;
  const std::size_t count = a.pixels.size();
  for (std::size_t i = 0; i < count; ++i)
    for (int shift : {0, 8, 16}) {
      const double v =
          double(int((a.pixels[i] >> shift) & 255) - int((b.pixels[i] >> shift) & 255));
      sum += std::abs(v);
      squares += v * v;
    }
  d.mean = sum / double(count * 3);
  d.psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / double(count * 3), 1e-9));
  for (int by = 0; by + 4 <= a.height; by += 4)
    for (int bx = 0; bx + 4 <= a.width; bx += 4)
      for (int shift : {0, 8, 16}) {
        double block = 0;
        for (int y = by; y < by + 4; ++y)
          for (int x = bx; x < bx + 4; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(a.width) + std::size_t(x);
            block += int((a.pixels[i] >> shift) & 255) - int((b.pixels[i] >> shift) & 255);
          }
        d.worstBlock = std::max(d.worstBlock, std::abs(block) / 16);
      }
  return d;
}

TEST(DecodedForItsDrawSize, LooksLikeTheWholePictureStretched) {
  const struct {
    int width, height;     // the photograph
    int screenW, screenH;  // drawn stretched at
  } kCases[] = {{4000, 3000, 1920, 1080}, {4000, 3000, 1024, 768}, {3000, 4000, 512, 384}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on " +
                 std::to_string(c.screenW) + " x " + std::to_string(c.screenH));
    const std::string file = Photograph(c.width, c.height);
    auto whole = platform::DecodeJpeg(file);
    auto scaled = platform::DecodeJpeg(file, nullptr, DrawSize{c.screenW, c.screenH});
    ASSERT_TRUE(whole && scaled);
    ASSERT_TRUE(scaled->Reduced());
    EXPECT_LT(std::size_t(scaled->width) * scaled->height * 3, whole->pixels.size());
    const PixelImage a =
        Stretched(std::make_shared<PixelImage>(std::move(*whole)), c.screenW, c.screenH);
    const PixelImage b =
        Stretched(std::make_shared<PixelImage>(std::move(*scaled)), c.screenW, c.screenH);
    const Difference d = Compare(a, b);
    std::printf("mean %.3f psnr %.2f dB, worst 4x4 block %.2f\n", d.mean, d.psnr, d.worstBlock);
    // Two good filters apart: a level or two on average, nowhere a shift of tone one would see.
    // (Stretching the whole picture with bilinear alone is 4 to 6 levels from either.)
    EXPECT_LT(d.mean, 2.0);
    EXPECT_GT(d.psnr, 37.5);
    EXPECT_LT(d.worstBlock, 12.0);
  }
}

// PictureInPicture's picture behind: decoded for the part that showed in front, it lets that go
// when it is stretched, and is decoded again for its size only where it is to show.
TEST_F(ReducedPictures, AStretchedPartIsLetGoAndDecodedAgainForTheSizeItIsDrawnAt) {
  PictureForm* form = MakeForm();
  const std::string file = Photograph(800, 600);
  ASSERT_TRUE(platform::MakeDirectories(Linux("drive_c")));
  ASSERT_TRUE(platform::ReplaceFileAtomically(Linux("drive_c/pic.jpg"), file));
  DrawSize shown;
  shown.shownWidth = 400;
  shown.shownHeight = 300;
  TImage* image = form->image;
  image->LoadPicture("C:\\pic.jpg", shown);
  ASSERT_TRUE(image->Picture().Graphic()->Image()->part);
  image->AutoSize = false;
  image->SetStretch(true);
  image->SetBounds(0, 0, 400, 300);
  auto pixels = [image] { return image->Picture().Graphic()->Image(); };
  image->ReleasePixels();
  EXPECT_EQ(pixels()->width, 1);
  EXPECT_EQ(image->Picture().Width(), 800) << "the picture stays what it is";
  image->DecodeForStretch();
  EXPECT_FALSE(pixels()->part);
  EXPECT_EQ(pixels()->width, 400);
  EXPECT_EQ(pixels()->height, 300);
  EXPECT_EQ(image->Picture().Height(), 600);
  form->Paint();
  auto whole = platform::DecodeJpeg(file);
  ASSERT_TRUE(whole);
  const PixelImage expected = Stretched(std::make_shared<PixelImage>(std::move(*whole)), 400, 300);
  EXPECT_LT(Compare(form->Surface().ToImage(), expected).mean, 2.0);
  // Made for stretching, they are kept.
  image->ReleasePixels();
  EXPECT_EQ(pixels()->width, 400);
  // A file gone by then leaves the pixels as they were.
  image->LoadPicture("C:\\pic.jpg", shown);
  image->ReleasePixels();
  ASSERT_EQ(std::remove(Linux("drive_c/pic.jpg").c_str()), 0);
  image->DecodeForStretch();
  EXPECT_EQ(pixels()->width, 1);
  EXPECT_EQ(image->Picture().Width(), 800);
}

}  // namespace
