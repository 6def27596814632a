// Files of the system as the programs look for them: a file that exists (and is no folder),
// and a system library's path in the system directory.
#pragma once

#include <string>

namespace system_files {

// True for an existing file, false for a folder or nothing.
bool FileExists(const std::string& path);

// The system directory (GetSystemDirectoryA into 260 characters) followed by "\" and `file`;
// a directory the call cannot give leaves the bare file name, which the library search then
// looks for.
std::string SystemLibraryPath(const char* file);

}  // namespace system_files
