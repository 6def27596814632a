/*
 * Places one picture on several monitors and paints the result in memory. FitInto gives the
 * rectangle the picture takes on a monitor; FittedArea maps a part of the picture forward into
 * such a rectangle, PointInPicture maps a point back out of it, and DrawFitted scales pixels into
 * it. DesktopImage joins FitInto and DrawFitted for each monitor, with coordinates moved so that
 * the desktop's top left corner is (0, 0). No state is kept between calls.
 */
#include "platform/graphics/monitors.h"

#include <pixman.h>

#include <algorithm>
#include <cstring>

namespace platform {

Rect FitInto(int width, int height, const Rect& monitor) {
  const long long mw = monitor.Width(), mh = monitor.Height();
  if (width <= 0 || height <= 0 || mw <= 0 || mh <= 0) return Rect{};
  // Comparing the cross products finds the side that limits the scale without dividing. The other
  // side is rounded to the nearest pixel and is at least 1, even for a very flat picture. For 1024
  // x 768 on 1920 x 1080, 1474560 is over 1105920, so the height decides: fw is 1440 and left is
  // 240 from the monitor's edge.
  long long fw = mw, fh = mh;
  if (mw * height <= mh * width)  // the width decides
    fh = std::max(1LL, (mw * height * 2 + width) / (2LL * width));
  else
    fw = std::max(1LL, (mh * width * 2 + height) / (2LL * height));
  const int left = monitor.left + int((mw - fw) / 2), top = monitor.top + int((mh - fh) / 2);
  return Rect{left, top, left + int(fw), top + int(fh)};
}

Rect FittedArea(const Rect& area, int width, int height, const Rect& fitted) {
  if (width <= 0 || height <= 0 || fitted.Empty() || area.Empty()) return Rect{};
  const long long fw = fitted.Width(), fh = fitted.Height();
  // Rounds toward minus infinity, where plain division would take a negative coordinate toward
  // zero; `up` negates twice to get the ceiling. Both need b > 0, which the check at the top
  // ensures.
  auto down = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  auto up = [&](long long a, long long b) { return -down(-a, b); };
  // With 1024 columns fitted to 1440 from left 240, the column from 100 to 101 scales to 140.6 and
  // 142.03, giving 379 to 384.
  Rect r{fitted.left + int(down(area.left * fw, width)) - 1,
         fitted.top + int(down(area.top * fh, height)) - 1,
         fitted.left + int(up(area.right * fw, width)) + 1,
         fitted.top + int(up(area.bottom * fh, height)) + 1};
  return r.Intersect(fitted);
}

void PointInPicture(int x, int y, int width, int height, const Rect& fitted, int* px, int* py) {
  const long long fw = std::max(1, fitted.Width()), fh = std::max(1, fitted.Height());
  // Division truncates toward zero, so points left of or above `fitted` give zero or less and
  // clamp to the first pixel.
  long long sx = (static_cast<long long>(x) - fitted.left) * width / fw;
  long long sy = (static_cast<long long>(y) - fitted.top) * height / fh;
  *px = int(std::clamp<long long>(sx, 0, std::max(0, width - 1)));
  *py = int(std::clamp<long long>(sy, 0, std::max(0, height - 1)));
}

std::vector<Rect> Uncovered(const Rect& whole, const std::vector<Rect>& shown) {
  pixman_region32_t rest, cover;
  pixman_region32_init_rect(&rest, whole.left, whole.top, unsigned(std::max(0, whole.Width())),
                            unsigned(std::max(0, whole.Height())));
  pixman_region32_init(&cover);
  // Overlapping rectangles count once in the union. Empty ones must be skipped, since a negative
  // width would turn huge as unsigned.
  for (const Rect& r : shown)
    if (!r.Empty())
      pixman_region32_union_rect(&cover, &cover, r.left, r.top, unsigned(r.Width()),
                                 unsigned(r.Height()));
  pixman_region32_subtract(&rest, &rest, &cover);
  int n = 0;
  // The boxes belong to `rest`, so they are copied out before it is released.
  const pixman_box32_t* boxes = pixman_region32_rectangles(&rest, &n);
  std::vector<Rect> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Rect{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  pixman_region32_fini(&cover);
  pixman_region32_fini(&rest);
  return out;
}

void DrawFitted(const PixelView& source, const Rect& fitted, const PixelTarget& target,
                const Rect& clip) {
  if (!source.pixels || !target.pixels || source.width <= 0 || source.height <= 0) return;
  // Being inside both `fitted` and the target keeps the row and column offsets below from going
  // negative or past the buffers.
  const Rect area = fitted.Intersect(clip).Intersect(Rect{0, 0, target.width, target.height});
  if (area.Empty()) return;
  if (fitted.Width() == source.width && fitted.Height() == source.height) {
    for (int y = area.top; y < area.bottom; ++y)
      std::memcpy(target.pixels + size_t(y) * size_t(target.stride) + size_t(area.left),
                  source.pixels + size_t(y - fitted.top) * size_t(source.stride) +
                      size_t(area.left - fitted.left),
                  size_t(area.Width()) * 4);
    return;
  }
  // pixman only reads the source.
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, source.width, source.height,
                               const_cast<std::uint32_t*>(source.pixels), source.stride * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, target.width, target.height,
                                                 target.pixels, target.stride * 4);
  if (src && dst) {
    // The transform maps target pixels back to source pixels, hence source over fitted: 1024
    // columns shown on 1440 step by about 0.71.
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(source.width) / fitted.Width()),
                                pixman_double_to_fixed(double(source.height) / fitted.Height()));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Without this, the filter would blend the border pixels with the nothing outside the source.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    // The source origin is given in fitted coordinates, before the transform, so a clipped redraw
    // samples the same points as a full one.
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, area.left - fitted.left,
                             area.top - fitted.top, 0, 0, area.left, area.top, area.Width(),
                             area.Height());
  }
  // This frees pixman's image objects only; the pixels stay with the caller.
  if (src) pixman_image_unref(src);
  if (dst) pixman_image_unref(dst);
}

PixelImage DesktopImage(const PixelView& source, const MonitorLayout& layout) {
  PixelImage out;
  const Rect bounds = layout.Bounds();
  out.width = std::max(0, bounds.Width());
  out.height = std::max(0, bounds.Height());
  // The explicit 0 paints the bars and gaps black; a plain resize would leave these pixels
  // uninitialised.
  out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
  const PixelTarget target{out.pixels.data(), out.width, out.height, out.width};
  // The primary last: where monitors overlap, it shows the surface 1:1.
  for (auto it = layout.monitors.rbegin(); it != layout.monitors.rend(); ++it) {
    const Rect& m = *it;
    const Rect monitor{m.left - bounds.left, m.top - bounds.top, m.right - bounds.left,
                       m.bottom - bounds.top};
    DrawFitted(source, FitInto(source.width, source.height, monitor), target, monitor);
  }
  return out;
}

}  // namespace platform
