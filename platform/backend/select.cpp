#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend/backend.h"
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
  // The desktop back end is not part of this build yet: every run is headless.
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
