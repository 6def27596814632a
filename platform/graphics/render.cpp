/*
 * Paints a form into a new PixelImage: its colour first, then each visible TImage in the order
 * Controls() gives, so that later images cover earlier ones. Other kinds of control are passed
 * over. Pixels are replaced, not blended.
 */
#include "platform/graphics/render.h"

#include <algorithm>

#include "platform/forms/controls.h"

namespace platform {

namespace {

std::uint32_t ToPixel(TColor c) {
  return (std::uint32_t(ColorRed(c)) << 16) | (std::uint32_t(ColorGreen(c)) << 8) |
         std::uint32_t(ColorBlue(c));
}

void DrawImage(PixelImage& out, const TImage& image) {
  const auto& graphic = image.Picture().Graphic();
  if (!graphic || graphic->Empty()) return;
  const PixelImage& src = *graphic->Image();
  int w = image.Stretch() ? image.Width() : src.width;
  int h = image.Stretch() ? image.Height() : src.height;
  if (w <= 0 || h <= 0) return;
  int left = image.Left(), top = image.Top();
  // Clipped to the control and to the window.
  int x0 = std::max(0, left), y0 = std::max(0, top);
  int x1 = std::min({out.width, left + image.Width(), left + w});
  int y1 = std::min({out.height, top + image.Height(), top + h});
  for (int y = y0; y < y1; ++y) {
    // Nearest pixel, rounded down: a source 10 rows high drawn 20 high reads row 3 at offset 7 and
    // row 9 at the last offset, 19, so sy stays below src.height. The product is 64-bit so that
    // large sizes do not overflow.
    int sy = int((long long)(y - top) * src.height / h);
    for (int x = x0; x < x1; ++x) {
      int sx = int((long long)(x - left) * src.width / w);
      out.pixels[size_t(y) * size_t(out.width) + size_t(x)] =
          src.pixels[size_t(sy) * size_t(src.width) + size_t(sx)];
    }
  }
}

}  // namespace

PixelImage RenderForm(const TForm& form, int width, int height) {
  PixelImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * size_t(height), ToPixel(form.Color()));
  for (const TControl* c : form.Controls()) {
    if (!c->Visible()) continue;
    if (auto* image = dynamic_cast<const TImage*>(c)) DrawImage(out, *image);
  }
  return out;
}

}  // namespace platform
