#include "common/system_files.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/win32.h"

namespace system_files {

bool FileExists(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemLibraryPath(const char* file) {
  char buffer[260] = {};
  UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  // A directory too long for the buffer leaves it untouched (empty).
  std::string dir(buffer, std::min<size_t>(length, std::strlen(buffer)));
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir + file;
}

}  // namespace system_files
