#include "display/entry.h"
#include "platform/program/program.h"

int main(int argc, char** argv) {
  return platform::RunProgram("vistaloop", argc, argv, VistaloopMain);
}
