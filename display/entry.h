// vistaloop's entry: refuses while a display is up, then chooses the run mode from the first
// argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class RunMode { Show, Configure, ChangePassword };

// The mode the first argument asks for; nullopt for anything else (the preview switch, /S:123,
// a lone "/", ...).
std::optional<RunMode> ChooseRunMode(const std::string& firstArgument);

// The whole program; returns the exit code.
int VistaloopMain(const std::vector<std::string>& args);

// The slideshow in a screensaver daemon's window (display/hosted.h): the display as /S shows
// it, without the check for a display already on the screen (the daemon runs one at a time).
int VistaloopHostedMain(const std::vector<std::string>& args);
