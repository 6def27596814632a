// The Wayland back end's entry, by which the program opens it once it has loaded the module.
#include <exception>
#include <string>

#include "platform/backend/wayland/wayland.h"

extern "C" platform::Backend* vista_open_wayland_backend(platform::Machine& machine,
                                                         const std::string& display,
                                                         std::string* why) {
  try {
    return platform::wayland::WaylandBackend::Open(machine, display, why).release();
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return nullptr;
  }
}
