// Which back end a run uses, and the one place that opens it (select.cpp): the choice and every
// reason for refusing one are there and nowhere else. The place where a run is put together
// (platform/program) fills the choice from the environment and opens the back end through it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

class Backend;
class Machine;
class Trace;

// Which back end a run uses, and what it is given.
struct BackendChoice {
  // "headless", "desktop", "wayland"; empty: chosen by what the environment offers.
  std::string name;
  std::string display;         // the X display to open (DISPLAY)
  std::string waylandDisplay;  // the Wayland display (WAYLAND_DISPLAY)
  // Headless: the script, as a file or as text (the text wins); none: no scripted person.
  std::string scriptPath;
  std::string scriptText;
  bool hasScript = false;
  // Desktop: the display window goes into this X window of a screensaver daemon's, at its
  // size (0: the root window), without grabs, cursor changes or dialogs on the screen.
  std::optional<unsigned long> hostWindow;
  // The run shows only a full-screen display (a screensaver's /S), which a back end that shows
  // nothing else (Wayland's) can serve; every other run needs windows and dialogs of every
  // kind, which run on X11 (through Xwayland in a Wayland session).
  bool displayOnly = false;
};

// Chooses and opens the back end: `name` when given, else Wayland when a Wayland display is
// named and offers what the display needs, else the desktop when an X display is named, else
// headless when a script is given. nullptr with one line in *error when none can be opened.
// The caller destroys the back end where platform/backend/backend.h is included.
std::unique_ptr<Backend> OpenBackend(const BackendChoice& choice, Machine& machine, Trace& trace,
                                     std::string* error);

}  // namespace platform
