#include "display/entry.h"
#include "platform/forms/program.h"

int main(int argc, char** argv) {
  return platform::RunProgram("vistaloop", argc, argv, VistaloopMain);
}
