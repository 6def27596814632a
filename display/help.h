#pragma once

#include "common/command_line.h"

// What `vistaloop --help` says.
const ProgramHelp& VistaloopHelp();
