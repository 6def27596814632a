/*
 * Reads the X screen's size and monitor rectangles from the server and recognises the events that
 * say they changed. The ScreenWatch constructor settles which RandR features exist and selects the
 * events; Query asks the server afresh at each call and keeps nothing, so a caller queries again
 * once IsChange returns true.
 */
#include "platform/backend/desktop/screens.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <vector>

#include "platform/backend/desktop/xlib.h"

namespace platform::desktop {

std::vector<Rect> XineramaHeads() {
  Display* d = fl_display;
  std::vector<Rect> heads;
  int count = 0;
  if (!XineramaIsActive(d)) return heads;
  if (XineramaScreenInfo* screens = XineramaQueryScreens(d, &count)) {
    for (int i = 0; i < count; ++i)
      heads.push_back(Rect{screens[i].x_org, screens[i].y_org, screens[i].x_org + screens[i].width,
                           screens[i].y_org + screens[i].height});
    XFree(screens);
  }
  return heads;
}

ScreenWatch::ScreenWatch() {
  Display* d = fl_display;
  int errorBase = 0;
  if (!XRRQueryExtension(d, &eventBase_, &errorBase)) return;
  int major = 0, minor = 0;
  if (!XRRQueryVersion(d, &major, &minor)) return;
  randr_ = true;
  // Monitor requests came with RandR 1.5: 1.4 gives false, 1.5 and 2.0 give true.
  monitorsRequest_ = major > 1 || (major == 1 && minor >= 5);
  XRRSelectInput(d, RootWindow(d, fl_screen),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

ScreenLayout ScreenWatch::Query() const {
  Display* d = fl_display;
  const Window root = RootWindow(d, fl_screen);
  ScreenLayout out;
  // The root's own size: DisplayWidth is what the screen had when the connection opened.
  Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(d, root, &rootReturn, &x, &y, &width, &height, &border, &depth))
    out.screen = Rect{0, 0, int(width), int(height)};
  else
    out.screen = Rect{0, 0, DisplayWidth(d, fl_screen), DisplayHeight(d, fl_screen)};

  std::vector<Rect> listed;
  int primary = -1;
  if (monitorsRequest_) {
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        // An index into listed, where the first flagged monitor wins; it stays -1 when none is
        // flagged or Xinerama supplies the list.
        if (m.primary && primary < 0) primary = int(listed.size());
        listed.push_back(Rect{m.x, m.y, m.x + m.width, m.y + m.height});
      }
      XRRFreeMonitors(monitors);
    }
  }
  if (listed.empty()) listed = XineramaHeads();
  // Only what lies on the screen can be shown.
  for (Rect& r : listed) r = r.Intersect(out.screen);
  // Clipping kept each rectangle in its place, even one left empty, so primary still points at the
  // right entry.
  if (auto layout = LayoutFromList(listed, primary))
    out.monitors = *layout;
  else
    out.monitors = MonitorLayout{{out.screen}};
  return out;
}

bool ScreenWatch::IsChange(const void* xevent) const {
  // Without RandR the event base means nothing, and the comparisons below could match unrelated
  // events.
  if (!randr_) return false;
  auto* event = static_cast<XEvent*>(const_cast<void*>(xevent));
  if (event->type == eventBase_ + RRScreenChangeNotify) {
    // Xlib refreshes its cached screen size, which DisplayWidth and DisplayHeight return, only
    // through this call.
    XRRUpdateConfiguration(event);
    return true;
  }
  // Output and CRTC changes both arrive as RRNotify, told apart by a subtype that doesn't matter
  // here.
  return event->type == eventBase_ + RRNotify;
}

}  // namespace platform::desktop
