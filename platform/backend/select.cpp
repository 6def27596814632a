#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/backend/desktop/desktop.h"
#include "platform/backend/headless/headless.h"
#include "platform/base/files.h"

namespace platform {

std::unique_ptr<Backend> CreateBackend(Machine& machine) {
  const char* wanted = std::getenv("VISTA_BACKEND");
  if (wanted && *wanted && std::strcmp(wanted, "headless") != 0 &&
      std::strcmp(wanted, "desktop") != 0) {
    std::fprintf(stderr, "VISTA_BACKEND must be headless or desktop, not '%s'\n", wanted);
    std::exit(2);
  }
  const char* display = std::getenv("DISPLAY");
  bool desktop = wanted && *wanted ? std::strcmp(wanted, "desktop") == 0 : display && *display;
  if (desktop) {
    std::string why;
    if (auto backend = desktop::DesktopBackend::Open(machine, &why)) return backend;
    // One line, then the run goes on without a screen.
    std::fprintf(stderr, "%s: %s; running headless\n", program_invocation_short_name, why.c_str());
  }
  headless::Script script;
  if (const char* path = std::getenv("VISTA_SCRIPT"); path && *path) {
    auto text = ReadWholeFile(path, size_t(16) << 20);
    if (!text) {
      std::fprintf(stderr, "cannot read the script %s: %s\n", path, std::strerror(errno));
      std::exit(2);
    }
    std::string error;
    auto parsed = headless::ParseScript(*text, &error);
    if (!parsed) {
      std::fprintf(stderr, "script %s: %s\n", path, error.c_str());
      std::exit(2);
    }
    script = std::move(*parsed);
  }
  return std::make_unique<headless::HeadlessBackend>(machine, std::move(script));
}

}  // namespace platform
