#include "display/entry.h"
#include "display/help.h"
#include "platform/program/program.h"

int main(int argc, char** argv) {
  if (auto code = AnswerInfoSwitch(VistaloopHelp(), argc, argv)) return *code;
  return platform::RunProgram("vistaloop", argc, argv, VistaloopMain);
}
