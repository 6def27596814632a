// Where a program's run is put together: the machine, the trace, the back end and the system
// libraries, once, at the start of main; and the program's body run inside it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/run/run.h"

namespace platform {

// Which back end a run uses, and what it is given (platform/backend/select.cpp chooses).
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

struct RunOptions {
  std::string machineFolder;  // absolute, or relative to the current folder
  BackendChoice backend;
  std::string tracePath;  // empty: no trace

  // What the environment asks for: VISTA_MACHINE (else the default machine folder),
  // VISTA_BACKEND, DISPLAY, WAYLAND_DISPLAY, VISTA_SCRIPT, VISTA_TRACE.
  static RunOptions FromEnvironment();
};

// Opens the machine (created with its defaults when missing), the trace and the back end, and
// registers the system libraries. The run is the current one until it is destroyed. nullptr,
// with one line in *error, when no back end can be opened.
std::unique_ptr<ProgramRun> OpenRun(const RunOptions& options, std::string* error);

// The exit code of a program whose screen does not fit in the machine's memory.
inline constexpr int kScreenTooLarge = 4;

// Runs `body` with the command-line arguments (without the program name) in a run opened from
// the environment, and returns the exit code: the body's, the script's end (0), 3 for a
// dialog without an answer, 2 when no run can be opened, 4 when the screen is too large for
// memory (the reason on stderr for these two).
int RunProgram(const char* program, int argc, char** argv,
               const std::function<int(const std::vector<std::string>&)>& body);
// The same in a run opened with `options`.
int RunProgram(const char* program, const RunOptions& options, int argc, char** argv,
               const std::function<int(const std::vector<std::string>&)>& body);

}  // namespace platform
