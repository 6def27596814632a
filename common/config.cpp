#include "common/config.h"

#include <cstring>

#include "platform/win32/win32.h"

namespace config {

std::string SlotKey(int slot) {
  return "Name" + std::to_string(slot);
}

std::string WindowsDir() {
  char buffer[200] = {};
  const UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
  // A directory that needs more than the buffer gives the size it needs, its NUL included.
  if (length == 0 || length >= sizeof buffer) return kFallbackWindowsDir;
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string ProgramBaseName(const std::string& exeName) {
  size_t sep = exeName.find_last_of("\\/:");
  std::string file = sep == std::string::npos ? exeName : exeName.substr(sep + 1);
  size_t dot = file.find('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string ConfigPath(const std::string& windowsDir, const std::string& exeName) {
  return windowsDir + "\\" + ProgramBaseName(exeName) + ".ini";
}

}  // namespace config
