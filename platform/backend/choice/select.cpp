#include "platform/backend/choice/select.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/backend/choice/embedded.h"
#include "platform/backend/headless/headless.h"
#include "platform/base/files.h"
#include "platform/base/install.h"

// The desktop and the Wayland back ends, kept in the program file (embedded.h).
extern "C" const unsigned char vista_desktop_module_begin[];
extern "C" const unsigned char vista_desktop_module_end[];
extern "C" const unsigned char vista_wayland_module_begin[];
extern "C" const unsigned char vista_wayland_module_end[];

namespace platform {

namespace {

std::unique_ptr<Backend> OpenHeadless(const BackendChoice& choice, Machine& machine, Trace& trace,
                                      std::string* error) {
  headless::Script script;
  if (choice.hasScript) {
    std::string text = choice.scriptText;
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

// `host`: the window to draw the display into (BackendChoice::hostWindow), nullptr for none.
using OpenDesktop = Backend* (*)(Machine& machine, const std::string& display,
                                 const unsigned long* host, std::string* why);
using OpenWayland = Backend* (*)(Machine& machine, const std::string& display, std::string* why);

std::unique_ptr<Backend> OpenDesktopBackend(const BackendChoice& choice, Machine& machine,
                                            std::string* error) {
  const EmbeddedModule module{"desktop back end", vista_desktop_module_begin,
                              vista_desktop_module_end};
  auto open = reinterpret_cast<OpenDesktop>(
      OpenEmbeddedModule(module, "vista_open_desktop_backend", error));
  if (!open) return nullptr;
  std::string why;
  const unsigned long* host = choice.hostWindow ? &*choice.hostWindow : nullptr;
  std::unique_ptr<Backend> backend(open(machine, choice.display, host, &why));
  if (!backend) *error = why;
  return backend;
}

std::unique_ptr<Backend> OpenWaylandBackend(const BackendChoice& choice, Machine& machine,
                                            std::string* error) {
  const EmbeddedModule module{"Wayland back end", vista_wayland_module_begin,
                              vista_wayland_module_end};
  auto open = reinterpret_cast<OpenWayland>(
      OpenEmbeddedModule(module, "vista_open_wayland_backend", error));
  if (!open) return nullptr;
  std::string why;
  std::unique_ptr<Backend> backend(open(machine, choice.waylandDisplay, &why));
  if (!backend) *error = why;
  return backend;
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
      if (auto backend = OpenWaylandBackend(choice, machine, &why)) return backend;
      if (choice.display.empty()) {
        *error = why + ", and DISPLAY names no X display (Xwayland) to run on instead";
        return nullptr;
      }
      std::fprintf(stderr, "%s: %s; the display runs through Xwayland (DISPLAY=%s)\n",
                   ProgramName(), why.c_str(), choice.display.c_str());
    }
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
    return OpenDesktopBackend(choice, machine, error);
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
      return OpenDesktopBackend(choice, machine, error);
    }
    return OpenWaylandBackend(choice, machine, error);
  }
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
