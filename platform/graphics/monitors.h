// The monitors of a desktop and how the one slideshow shows on all of them. The form library's
// screen is the primary monitor: the display's surface has its size and shows there 1:1. Every
// other monitor shows the same surface scaled to fit, its aspect kept, centred between black
// bars. The headless snapshot and every screen back end lay the desktop out by these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/surface.h"

namespace platform {

// Monitors in desktop coordinates (an X screen's, say), the primary first. A layout that has
// been made is never empty and holds no empty rectangle.
struct MonitorLayout {
  std::vector<Rect> monitors;

  const Rect& Primary() const { return monitors.front(); }
  // The smallest rectangle that holds every monitor.
  Rect Bounds() const;
  bool operator==(const MonitorLayout&) const = default;
};

// One monitor of `width` x `height` at 0,0.
MonitorLayout SingleMonitor(int width, int height);

// Monitors as a system lists them: `primary` is the index of the one flagged primary (-1: none,
// the first then is). Empty rectangles are dropped; nullopt when none is left.
std::optional<MonitorLayout> LayoutFromList(const std::vector<Rect>& monitors, int primary);

// "1920x1080+0+0,1280x1024+1920+0": comma-separated WIDTHxHEIGHT+X+Y (either offset may be
// -N), blanks allowed around each; the first is the primary. nullopt, with the reason in *why,
// for anything else (an empty list, a size below 1, a number out of range).
std::optional<MonitorLayout> ParseMonitors(std::string_view text, std::string* why = nullptr);
std::string FormatMonitors(const MonitorLayout& layout);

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
