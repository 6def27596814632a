#include "display/entry.h"
#include "platform/program/program.h"

int main(int argc, char** argv) {
  // Only the display can run on a back end that shows nothing but a full-screen display.
  auto displayOnly = [](const std::vector<std::string>& args) {
    return !args.empty() && ChooseRunMode(args[0]) == RunMode::Show;
  };
  return platform::RunProgram("vistaloop", argc, argv, VistaloopMain, displayOnly);
}
