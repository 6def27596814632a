// cups_print [title]: prints its standard input, line by line, as one plain-text job through
// the desktop's CUPS job code. Exit 0 when the job was accepted, 1 with the reason on stderr.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/backend/desktop/cups_job.h"

int main(int argc, char** argv) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
  std::string error;
  if (!platform::desktop::PrintThroughCups(lines, argc > 1 ? argv[1] : "cups_print", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
