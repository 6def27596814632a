// What the Win32 functions need from the desktop they run on (a back end): other programs'
// windows, the mouse cursor, the screensaver-running state.
#pragma once

#include <string_view>

#include "platform/win32/types.h"

namespace platform::win32 {

class WindowFinder {
 public:
  virtual ~WindowFinder() = default;
  // A top-level window of any program by class and title (empty: any); 0 when there is none.
  virtual HWND FindWindow(std::string_view className, std::string_view title) = 0;
};

class CursorHost {
 public:
  virtual ~CursorHost() = default;
  // The display counter of ShowCursor changed: the cursor shows while it is >= 0.
  virtual void CursorCountChanged(int count) = 0;
};

class ScreenSaverHost {
 public:
  virtual ~ScreenSaverHost() = default;
  // SystemParametersInfoA action 97: a screensaver runs, or no longer does.
  virtual void ScreenSaverRunningChanged(bool running) = 0;
};

}  // namespace platform::win32
