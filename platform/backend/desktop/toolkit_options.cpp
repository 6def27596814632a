#include "platform/backend/desktop/toolkit_options.h"

#include <FL/Fl.H>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/files.h"

namespace platform::desktop {

void ReadToolkitOptions() {
  const char* home = std::getenv("HOME");
  if (home && *home && PathExists(JoinPath(home, ".fltk/fltk.org/fltk.prefs"))) {
    Fl::option(Fl::OPTION_ARROW_FOCUS);
    return;
  }
  const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;
  // /dev/null is no folder, so nothing can be made below it, whoever runs the program. The
  // program is still single-threaded here: no other thread reads the environment meanwhile.
  ::setenv("HOME", "/dev/null", 1);
  Fl::option(Fl::OPTION_ARROW_FOCUS);
  if (saved)
    ::setenv("HOME", saved->c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace platform::desktop
