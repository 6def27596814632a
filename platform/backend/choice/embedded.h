// Back ends that need large libraries (the desktop's toolkit, sound and printing) are kept
// inside the program file as a shared object and opened only when the run chooses them, so
// that a headless run loads none of their libraries and the program stays one file that can
// be copied anywhere (as the installer copies it).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A shared object's bytes, linked into the program (see CMakeLists.txt, vista_embed_module).
struct EmbeddedModule {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

// Loads the module and returns the address of its function `entry`; nullptr with the reason
// in *error (a library of its own that is not installed, say). A module once loaded stays
// loaded for the life of the process: its libraries keep state until exit.
void* OpenEmbeddedModule(const EmbeddedModule& module, const char* entry, std::string* error);

}  // namespace platform
