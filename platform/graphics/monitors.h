// How the one slideshow shows on all the monitors of a desktop (their list is
// platform/base/monitor_list.h). The form library's screen is the primary monitor: the
// display's surface has its size and shows there 1:1. Every other monitor shows the same
// surface scaled to fit, its aspect kept, centred between black bars. The headless snapshot and
// every screen back end lay the desktop out by these rules.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/monitor_list.h"
#include "platform/graphics/surface.h"

namespace platform {

// Where a picture of `width` x `height` shows on `monitor`: as large as fits with its aspect
// kept, centred (halves rounded down). The monitor itself when the sizes are equal.
Rect FitInto(int width, int height, const Rect& monitor);

// The pixels of `fitted` (a FitInto of a `width` x `height` picture) that show `area` of the
// picture, rounded outward by a pixel for the filter's reach, inside `fitted`.
Rect FittedArea(const Rect& area, int width, int height, const Rect& fitted);

// The point of the picture shown at (x, y) of `fitted`, clamped into the picture.
void PointInPicture(int x, int y, int width, int height, const Rect& fitted, int* px, int* py);

// The parts of `whole` that no rectangle of `shown` covers (where black goes), as rectangles.
std::vector<Rect> Uncovered(const Rect& whole, const std::vector<Rect>& shown);

// Pixels in memory: rows of `stride` pixels (x8r8g8b8).
struct PixelView {
  const std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
};
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
};

// Draws `source` scaled into `fitted` of `target` (target coordinates), only inside `clip`:
// bilinear, with the source's edge pixels repeated at its borders. Sizes equal: a copy.
void DrawFitted(const PixelView& source, const Rect& fitted, const PixelTarget& target,
                const Rect& clip);

// The whole desktop as the monitors show `source`: an image of `layout.Bounds()`'s size (its
// origin at the bounds' top left), each monitor showing the source fitted, black elsewhere.
PixelImage DesktopImage(const PixelView& source, const MonitorLayout& layout);

}  // namespace platform
