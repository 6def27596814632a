/*
 * Decides from the arguments and XSCREENSAVER_WINDOW whether a daemon started the program, and for
 * which window. The id comes from the environment or from the argument, and ParseWindow checks it
 * either way. A bad id comes back as an error text, not as nullopt, so the caller can tell it from
 * an ordinary start.
 */
#include "display/hosted.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A window id as the daemon writes it: decimal or 0x-hexadecimal, above 0 (a leading zero
// is no octal prefix).
std::optional<unsigned long> ParseWindow(const std::string& text) {
  // strtoul would accept a minus and wrap, turning "-1" into the largest unsigned long.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
  // Overflow shows in errno, hence the reset above; "0x" and "12z" leave unread text at end. Zero
  // is refused because it stands for the root window.
  if (errno != 0 || end == text.c_str() || *end != '\0' || value == 0) return std::nullopt;
  return value;
}

HostedStart FromEnvironment(const char* envWindow, bool rootOtherwise) {
  HostedStart start;
  if (envWindow && *envWindow) {
    // A malformed value is an error even for -root, which takes the root window only when the
    // variable is unset or empty.
    if (auto window = ParseWindow(envWindow))
      start.window = *window;
    else
      start.error = std::string("XSCREENSAVER_WINDOW names no window: '") + envWindow + "'";
  } else if (!rootOtherwise) {
    start.error = "no window to draw into";
  }
  return start;
}

}  // namespace

std::optional<HostedStart> HostedStartOf(const std::vector<std::string>& args,
                                         const char* envWindow) {
  if (args.empty()) {
    if (!envWindow || !*envWindow) return std::nullopt;
    return FromEnvironment(envWindow, false);
  }
  const std::string& first = args[0];
  if (first == "-root" || first == "--root") return FromEnvironment(envWindow, true);
  if (first == "-window-id" || first == "--window-id") {
    HostedStart start;
    std::optional<unsigned long> window;
    if (args.size() >= 2) window = ParseWindow(args[1]);
    if (window)
      start.window = *window;
    else
      start.error = first + " needs a window id (a number such as 0x2a00007)";
    return start;
  }
  return std::nullopt;
}
