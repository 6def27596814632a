/*
 * Picks the back end to run on and opens it, by the requested name or, when none is given, from
 * the displays and script at hand. The automatic choice tries Wayland first for a program that is
 * only the display, then X, then headless if there is a script. Failures return null with the
 * reason in error, which must point to a string because it is written without a null check.
 */
#include <errno.h>

#include <cstdio>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/backend/desktop/desktop.h"
#include "platform/backend/headless/headless.h"
#include "platform/backend/wayland/wayland.h"
#include "platform/base/files.h"

namespace platform {

namespace {

std::unique_ptr<Backend> OpenHeadless(const BackendChoice& choice, Machine& machine, Trace& trace,
                                      std::string* error) {
  // Without a script the defaults stand: no actions, no answers and an end time of 3600000 ms.
  headless::Script script;
  if (choice.hasScript) {
    std::string text = choice.scriptText;
    // Inline text wins over the path; the file is read only when that text is empty.
    if (text.empty() && !choice.scriptPath.empty()) {
      auto bytes = ReadWholeFile(choice.scriptPath, size_t(16) << 20);
      if (!bytes) {
        *error = "cannot read the script " + choice.scriptPath + ": " + std::strerror(errno);
        return nullptr;
      }
      text = std::move(*bytes);
    }
    std::string why;
    auto parsed = headless::ParseScript(text, &why);
    if (!parsed) {
      *error = "script " + choice.scriptPath + ": " + why;
      return nullptr;
    }
    script = std::move(*parsed);
  }
  return std::make_unique<headless::HeadlessBackend>(machine, trace, std::move(script));
}

std::unique_ptr<Backend> OpenDesktop(const BackendChoice& choice, Machine& machine,
                                     std::string* error) {
  std::string why;
  if (auto backend = desktop::DesktopBackend::Open(machine, choice.display, &why)) return backend;
  *error = why;
  return nullptr;
}

const char* ProgramName() {
  return program_invocation_short_name ? program_invocation_short_name : "vistaloop";
}

}  // namespace

std::unique_ptr<Backend> OpenBackend(const BackendChoice& choice, Machine& machine, Trace& trace,
                                     std::string* error) {
  std::string name = choice.name;
  if (name.empty()) {
    // The display runs natively on a Wayland compositor that offers what it needs; elsewhere,
    // and for every other program, a Wayland session runs X programs through Xwayland, which
    // DISPLAY names.
    if (!choice.waylandDisplay.empty() && choice.displayOnly) {
      std::string why;
      if (auto backend = wayland::WaylandBackend::Open(machine, choice.waylandDisplay, &why))
        return backend;
      // With no X display to fall back on, the choice ends here even if a script was given: the
      // headless branch below is not reached.
      if (choice.display.empty()) {
        *error = why + ", and DISPLAY names no X display (Xwayland) to run on instead";
        return nullptr;
      }
      // The reason goes to stderr rather than to error, since the run goes on and the X back end
      // may still open.
      std::fprintf(stderr, "%s: %s; the display runs through Xwayland (DISPLAY=%s)\n",
                   ProgramName(), why.c_str(), choice.display.c_str());
    }
    // DISPLAY outranks a script: with both present and no name given, the desktop opens, so a
    // scripted run there has to ask for headless by name.
    if (!choice.display.empty())
      name = "desktop";
    else if (choice.hasScript)
      name = "headless";
  }
  if (name == "headless") return OpenHeadless(choice, machine, trace, error);
  if (name == "desktop") {
    if (choice.display.empty()) {
      *error = "VISTA_BACKEND is desktop but DISPLAY names no X display";
      return nullptr;
    }
    return OpenDesktop(choice, machine, error);
  }
  if (name == "wayland") {
    if (!choice.displayOnly) {
      // The settings dialog, the password change and the installer are X11 windows.
      if (choice.display.empty()) {
        *error =
            "VISTA_BACKEND is wayland, which shows only the display: this program needs an X "
            "display (Xwayland), and DISPLAY is not set";
        return nullptr;
      }
      return OpenDesktop(choice, machine, error);
    }
    std::string why;
    // Wayland asked for by name has no X fallback for the display, unlike the automatic choice: a
    // failed open is returned as the error.
    if (auto backend = wayland::WaylandBackend::Open(machine, choice.waylandDisplay, &why))
      return backend;
    *error = why;
    return nullptr;
  }
  // The name is still empty only when there is neither an X display nor a script. The message then
  // depends on whether a Wayland display was named, which this program could not use because it is
  // not displayOnly.
  if (name.empty()) {
    *error = choice.waylandDisplay.empty()
                 ? "no display: DISPLAY and WAYLAND_DISPLAY are not set (VISTA_BACKEND=headless "
                   "runs without one)"
                 : "no X display: DISPLAY is not set, and only the display (/S) runs on Wayland "
                   "itself; this program needs Xwayland";
    return nullptr;
  }
  *error = "VISTA_BACKEND must be headless, desktop or wayland, not '" + name + "'";
  return nullptr;
}

}  // namespace platform
