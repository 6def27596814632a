// The X screen and its monitors: what RandR 1.5 reports (the monitor flagged primary first, else
// the first; monitors that `xrandr --setmonitor` defines included), else what Xinerama reports,
// else the whole X screen as one monitor.
#pragma once

#include <vector>

#include "platform/graphics/monitors.h"

namespace platform::desktop {

struct ScreenLayout {
  Rect screen;  // the X screen, at 0,0
  MonitorLayout monitors;
  bool operator==(const ScreenLayout&) const = default;
};

// The monitors as Xinerama lists them, in its order (by which the window manager numbers them);
// none without Xinerama.
std::vector<Rect> XineramaHeads();

class ScreenWatch {
 public:
  // Asks the X server to report changes of its outputs and screen size.
  ScreenWatch();
  ScreenLayout Query() const;
  // Whether the X event (an XEvent*) reports a change of the screen or its monitors; it is
  // passed on to Xlib's own record of the screen.
  bool IsChange(const void* xevent) const;

 private:
  bool randr_ = false;
  bool monitorsRequest_ = false;  // RandR 1.5
  int eventBase_ = 0;
};

}  // namespace platform::desktop
