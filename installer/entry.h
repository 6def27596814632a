// vistasetup's entry: the agreement window, the hidden report window and the message loop.
#pragma once

#include <string>
#include <vector>

// The whole program; it takes no arguments and returns the exit code.
int VistasetupMain(const std::vector<std::string>& args);
