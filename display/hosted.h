// How a screensaver daemon (xscreensaver) starts the programs it runs: with -root or
// -window-id ID (one dash or two), the window it made for them also in XSCREENSAVER_WINDOW.
// Such a start shows the slideshow in that window; the daemon does the rest (input, the
// password, one program at a time) and ends the program with a signal.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct HostedStart {
  unsigned long window = 0;  // the X window to draw into; 0: the root window
  std::string error;         // set when the start names no window that can be used
};

// The hosted start `args` (the arguments after the program's name) ask for, with `envWindow`
// the value of XSCREENSAVER_WINDOW (nullptr when unset); nullopt for any other start, which
// keeps its designed meaning. -root takes the daemon's window where it names one, else the
// root window; no argument at all is a hosted start only when the daemon named its window.
std::optional<HostedStart> HostedStartOf(const std::vector<std::string>& args,
                                         const char* envWindow);
