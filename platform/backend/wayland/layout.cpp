/*
 * Works out where the screen lies on an output and which output pixels a changed part of the
 * screen touches, with MapToOutput taking a placement such as FitScreen returns.
 */
#include "platform/backend/wayland/layout.h"

#include <algorithm>
#include <cmath>

namespace platform::wayland {

Rect FitScreen(int screenWidth, int screenHeight, int outputWidth, int outputHeight) {
  if (screenWidth <= 0 || screenHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return Rect{};
  if (screenWidth == outputWidth && screenHeight == outputHeight)
    return Rect{0, 0, outputWidth, outputHeight};
  // The smaller ratio lets both sides fit: 1920x1080 on 1280x1024 takes 2/3, giving 1280x720 with
  // 152 rows above.
  const double scale =
      std::min(double(outputWidth) / screenWidth, double(outputHeight) / screenHeight);
  // The lower bound keeps a very long, thin screen from rounding to nothing.
  const int w = std::clamp(int(std::lround(screenWidth * scale)), 1, outputWidth);
  const int h = std::clamp(int(std::lround(screenHeight * scale)), 1, outputHeight);
  const int left = (outputWidth - w) / 2, top = (outputHeight - h) / 2;
  return Rect{left, top, left + w, top + h};
}

Rect MapToOutput(const Rect& area, int screenWidth, int screenHeight, const Rect& placement) {
  if (area.Empty() || placement.Empty() || screenWidth <= 0 || screenHeight <= 0) return Rect{};
  if (placement.Width() == screenWidth && placement.Height() == screenHeight)
    return Rect{area.left + placement.left, area.top + placement.top, area.right + placement.left,
                area.bottom + placement.top};
  const double sx = double(placement.Width()) / screenWidth;
  const double sy = double(placement.Height()) / screenHeight;
  // Rounds outwards before adding the extra pixel: at scale 2/3 from 0, columns 10 to 20 become 5
  // to 15. The intersection keeps the result off the bars.
  Rect r{placement.left + int(std::floor(area.left * sx)) - 1,
         placement.top + int(std::floor(area.top * sy)) - 1,
         placement.left + int(std::ceil(area.right * sx)) + 1,
         placement.top + int(std::ceil(area.bottom * sy)) + 1};
  return r.Intersect(placement);
}

}  // namespace platform::wayland
