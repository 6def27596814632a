/*
 * Scales dialog geometry and pixels by a whole number of quarters, fixed when ForDpi makes the
 * scale. Layout goes from design to screen through Of; drawing goes the other way, asking Back
 * which source pixel each target pixel shows, so pictures fill exactly the bounds Of gives.
 */
#include "platform/graphics/dialog_scale.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Rounds `value` / 4 to the nearest integer, halves away from zero.
int QuarterRound(long long value) {
  return int(value >= 0 ? (value + 2) / 4 : -((-value + 2) / 4));
}

}  // namespace

DialogScale DialogScale::ForDpi(double dpi) {
  DialogScale scale;
  // NaN, infinity and anything up to 96 keep the default 4 quarters; 120 gives 5.
  if (std::isfinite(dpi) && dpi > 96) scale.quarters_ = std::max(4, int(std::lround(dpi / 24)));
  // Beyond 8 times the design no screen shows a dialog whole.
  scale.quarters_ = std::min(scale.quarters_, 32);
  return scale;
}

int DialogScale::Of(int designed) const {
  return QuarterRound(static_cast<long long>(designed) * quarters_);
}

int DialogScale::FontOf(int designed) const {
  // Truncates where Of rounds: 11 at 6 quarters is 16 here, 17 there.
  return std::max(1, int(static_cast<long long>(designed) * quarters_ / 4));
}

Rect DialogScale::Of(const Rect& designed) const {
  // Widths may differ from Of(width): at 5 quarters, edges 2 and 4 become 3 and 5.
  return Rect{Of(designed.left), Of(designed.top), Of(designed.right), Of(designed.bottom)};
}

int DialogScale::Back(int shown) const {
  // The largest p with Of(p) <= shown: p * quarters < 4 * shown + 2.
  const long long v = static_cast<long long>(shown) * 4 + 1;
  // Negative values need floor division, which C++ truncation is not. At 5 quarters, pixels 6 and
  // 7 both give 5.
  return int(v >= 0 ? v / quarters_ : -((-v + quarters_ - 1) / quarters_));
}

void DrawScaled(const PixelView& source, DialogScale scale, const PixelTarget& target,
                const Rect& clip) {
  const Rect area = clip.Intersect(Rect{0, 0, target.width, target.height});
  if (area.Empty() || source.width <= 0 || source.height <= 0) return;
  for (int y = area.top; y < area.bottom; ++y) {
    // The clamp matters only when the target exceeds the scaled size; the last row then repeats.
    const int sy = std::min(source.height - 1, scale.Back(y));
    const std::uint32_t* row = source.pixels + static_cast<long long>(sy) * source.stride;
    std::uint32_t* out = target.pixels + static_cast<long long>(y) * target.stride;
    for (int x = area.left; x < area.right; ++x)
      out[x] = row[std::min(source.width - 1, scale.Back(x))];
  }
}

PixelImage ScaledImage(const PixelView& source, DialogScale scale) {
  PixelImage image;
  image.width = scale.Of(source.width);
  image.height = scale.Of(source.height);
  image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
  DrawScaled(source, scale,
             PixelTarget{image.pixels.data(), image.width, image.height, image.width},
             Rect{0, 0, image.width, image.height});
  return image;
}

}  // namespace platform
