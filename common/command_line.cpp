/*
 * Answers --help and --version with text put together in memory. AnswerInfoSwitch looks at the
 * first argument alone, has UsageText or VersionLine build the whole answer as one string, and
 * writes it to stdout in one go. UsageText puts the program's own switches ahead of the shared
 * ones and ends with two lines worked out at run time, the machine folder and the place of the
 * documentation.
 */
#include "common/command_line.h"

#include <cstdio>
#include <cstring>

#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/machine/machine.h"

#ifndef VISTA_VERSION
#error "VISTA_VERSION is set by the build (the project's version)"
#endif

std::string VersionLine(const std::string& program) {
  return program + " " + VISTA_VERSION;
}

std::string UsageText(const ProgramHelp& help) {
  // `options` must end with a newline of its own, or the shared "--help" line would run on from
  // its last switch.
  std::string text = "usage: " + help.synopsis + "\n\n" + help.about + "\n\n" + help.options;
  text +=
      "  --help        print this and exit\n"
      "  --version     print the version and exit\n"
      "\n"
      "Environment:\n"
      "  VISTA_MACHINE   the machine folder (else $XDG_DATA_HOME/vistaloop,\n"
      "                  else ~/.local/share/vistaloop, the home folder being\n"
      "                  $HOME or the password database's)\n"
      "  DISPLAY         the X display to show on\n"
      "  WAYLAND_DISPLAY the Wayland compositor that vistaloop /S shows on, where it offers\n"
      "                  what the display needs (else the display runs through DISPLAY)\n"
      "  VISTA_BACKEND   headless, desktop or wayland; without it Wayland for /S when\n"
      "                  WAYLAND_DISPLAY is set, else the desktop when DISPLAY is set,\n"
      "                  headless when VISTA_SCRIPT is set, else an error\n"
      "  VISTA_SCRIPT    headless: the script of the simulated person\n"
      "  VISTA_TRACE     headless: the trace file to write (JSON Lines)\n"
      "\n";
  // Where the folder would be; asking does not create it.
  const std::string machine = platform::DefaultMachineFolder();
  text += "Machine folder: " +
          (machine.empty() ? "none: " + std::string(platform::kNoHomeFolder) : machine) + "\n";
  const std::string share = platform::InstalledDataDir();
  if (!share.empty())
    text += "Documentation: man " + help.name + ", " + platform::JoinPath(share, "doc/vistaloop") +
            "\n";
  else
    text += "Documentation: README.md and docs/ in the source tree\n";
  return text;
}

std::optional<int> AnswerInfoSwitch(const ProgramHelp& help, int argc, char** argv) {
  // With no argument there is no argv[1] to compare, so the program simply goes on.
  if (argc < 2) return std::nullopt;
  std::string text;
  if (std::strcmp(argv[1], "--help") == 0)
    text = UsageText(help);
  else if (std::strcmp(argv[1], "--version") == 0)
    text = VersionLine(help.name) + "\n";
  else
    return std::nullopt;
  std::fputs(text.c_str(), stdout);
  // stdout may be buffered, so a failed write can show only at the flush; it then gives exit code
  // 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
