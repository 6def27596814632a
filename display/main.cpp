/*
 * Sorts the start into one of three paths: an information switch answered at once, a slideshow
 * hosted in a daemon's window, or an ordinary run. The hosted check comes before ChooseRunMode
 * sees the first argument. Both runs go through platform::RunProgram, with different options and
 * entry functions.
 */
#include <cstdio>
#include <cstdlib>

#include "display/entry.h"
#include "display/help.h"
#include "display/hosted.h"
#include "platform/program/program.h"

int main(int argc, char** argv) {
  if (auto code = AnswerInfoSwitch(VistaloopHelp(), argc, argv)) return *code;
  // With argc 0 there is no program name to skip, and the range must stay empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto hosted = HostedStartOf(args, std::getenv("XSCREENSAVER_WINDOW"))) {
    if (!hosted->error.empty()) {
      std::fprintf(stderr, "vistaloop: %s\n", hosted->error.c_str());
      return 2;
    }
    platform::RunOptions options = platform::RunOptions::FromEnvironment();
    options.backend.hostWindow = hosted->window;
    return platform::RunProgram("vistaloop", options, argc, argv, VistaloopHostedMain);
  }
  platform::RunOptions options = platform::RunOptions::FromEnvironment();
  // Only the display can run on a back end that shows nothing but a full-screen display.
  options.backend.displayOnly = !args.empty() && ChooseRunMode(args[0]) == RunMode::Show;
  return platform::RunProgram("vistaloop", options, argc, argv, VistaloopMain);
}
