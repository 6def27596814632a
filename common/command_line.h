// --help and --version, the two switches a Linux user tries first on any program. They are
// answered before the program's run is put together, so neither opens (or creates) the
// machine folder, and they work without a display.
#pragma once

#include <optional>
#include <string>

struct ProgramHelp {
  std::string name;      // "vistaloop"
  std::string synopsis;  // the usage lines after "usage:"
  std::string about;     // what the program does, a few lines
  std::string options;   // the program's own switches, one a line
};

// When the first argument is --help or --version, prints the usage or the version on stdout
// and returns the exit code (0); otherwise nullopt and the program runs as designed.
std::optional<int> AnswerInfoSwitch(const ProgramHelp& help, int argc, char** argv);

// "vistaloop 1.0.0": the project's version (CMake's project version).
std::string VersionLine(const std::string& program);

// The usage text --help prints.
std::string UsageText(const ProgramHelp& help);
