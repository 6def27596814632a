// The monitors of a desktop as a list, and its text form ("1920x1080+0+0,1280x1024+1920+0"),
// which the machine's facts ([Screen] Monitors=) and the screen back ends share. How a
// slideshow shows on them is platform/graphics/monitors.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/rect.h"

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

// The monitors at the top, bottom, left and right edges of `layout`'s bounds, in that order, as
// indices into `heads` (a window system's own numbered list of its monitors, as Xinerama gives
// it): what a window stretched over every monitor names. The first of equal edges is taken.
// nullopt when a monitor of `layout` is none of `heads`.
std::optional<std::array<int, 4>> EdgeMonitors(const MonitorLayout& layout,
                                               const std::vector<Rect>& heads);

}  // namespace platform
