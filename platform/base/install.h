// Where an installed program finds the files installed with it. A program installed as
// <prefix>/bin/<name> has its shared data in <prefix>/share, wherever it is started from;
// a program run from elsewhere (the build folder, a machine folder's C:\WINDOWS) has no
// prefix and uses the system's data folders only.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string OwnExecutable();

// The running program's name as it was started, for the lines it writes on stderr.
const char* ProgramName();

// The home folder of the person running the program: $HOME, else their home folder in the
// password database; empty when neither names one.
std::string HomeFolder();

// <prefix> when the program runs as <prefix>/bin/<name> of an install (one with
// <prefix>/lib/vistaloop, where the demo is); empty otherwise.
std::string InstalledPrefix();

// <prefix>/share of an install; empty otherwise.
std::string InstalledDataDir();

// The demo installation of an install, <prefix>/lib/vistaloop/demo; empty otherwise.
std::string InstalledDemoDir();

// The folders to look in for shared data, each once, most specific first: the install
// prefix's, $XDG_DATA_HOME (~/.local/share), $XDG_DATA_DIRS (/usr/local/share:/usr/share), and
// /usr/share in any case.
std::vector<std::string> DataDirs();

}  // namespace platform
