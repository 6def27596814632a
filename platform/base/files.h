// File helpers on Linux paths. Every file this project writes goes through
// ReplaceFileAtomically: a new file in the same folder, then a rename over the old one, so a
// crash, a kill or a full disk never leaves a truncated file behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes `data` to `path` atomically. On failure the old file (if any) is untouched, no
// temporary is left behind, and errno describes the failure. The new file keeps the mode of
// the file it replaces (0666 less the umask for a new file).
bool ReplaceFileAtomically(const std::string& path, std::string_view data);

// Reads a whole file; nullopt when it cannot be opened or read. Refuses files larger than
// `limit` bytes (nullopt, errno EFBIG) so that hostile input cannot exhaust memory.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit = size_t(256) << 20);

bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool PathExists(const std::string& path);

// mkdir -p; true when the folder exists afterwards.
bool MakeDirectories(const std::string& path);

std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace platform
