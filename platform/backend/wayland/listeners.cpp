/*
 * Rethrows the exception being handled to learn its text, then prints one line; with no exception
 * in flight, the bare throw would end the program.
 */
#include "platform/backend/wayland/listeners.h"

#include <cstdio>
#include <exception>

#include "platform/base/install.h"

namespace platform::wayland {

void SayDropped(const char* what) noexcept {
  const char* why = "an unknown error";
  try {
    throw;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "%s: the Wayland back end dropped %s: %s\n", ProgramName(), what, why);
}

}  // namespace platform::wayland
