// Where a program's run is put together: the machine, the trace, the back end and the system
// libraries, once, at the start of main; and the program's body run inside it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/choice/select.h"
#include "platform/run/run.h"

namespace platform {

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
