/*
 * Answers an information switch first and otherwise runs VistasetupMain through
 * platform::RunProgram.
 */
#include "installer/entry.h"
#include "installer/help.h"
#include "platform/program/program.h"

int main(int argc, char** argv) {
  if (auto code = AnswerInfoSwitch(VistasetupHelp(), argc, argv)) return *code;
  return platform::RunProgram("vistasetup", argc, argv, VistasetupMain);
}
