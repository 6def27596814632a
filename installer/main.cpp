#include "installer/entry.h"
#include "platform/program/program.h"

int main(int argc, char** argv) {
  return platform::RunProgram("vistasetup", argc, argv, VistasetupMain);
}
