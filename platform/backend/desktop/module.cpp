// The desktop back end's entry, by which the program opens it once it has loaded the module.
#include <exception>
#include <string>

#include "platform/backend/desktop/desktop.h"
#include "platform/backend/desktop/toolkit_options.h"

extern "C" platform::Backend* vista_open_desktop_backend(platform::Machine& machine,
                                                         const std::string& display,
                                                         const unsigned long* host,
                                                         std::string* why) {
  try {
    platform::desktop::ReadToolkitOptions();
    auto backend = platform::desktop::DesktopBackend::Open(machine, display, why);
    if (backend && host && !backend->HostIn(*host, why)) return nullptr;
    return backend.release();
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return nullptr;
  }
}
