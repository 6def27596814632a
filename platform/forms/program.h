// The start and end of a program on the platform: the "start" and "exit" records, and an
// orderly shutdown of the windows that are left.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The exit code of a program that cannot run because its screen does not fit in memory.
inline constexpr int kScreenTooLarge = 4;

// Runs `body` with the command-line arguments (without the program name) and returns the
// exit code.
int RunProgram(const char* program, int argc, char** argv,
               const std::function<int(const std::vector<std::string>&)>& body);

}  // namespace platform
