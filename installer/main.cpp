#include "installer/entry.h"
#include "platform/forms/program.h"

int main(int argc, char** argv) {
  return platform::RunProgram("vistasetup", argc, argv, VistasetupMain);
}
