#pragma once

#include "common/command_line.h"

// What `vistasetup --help` says.
const ProgramHelp& VistasetupHelp();
