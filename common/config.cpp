#include "common/config.h"

#include <cstring>

#include "platform/win32/win32.h"

namespace config {

std::string SlotKey(int slot) {
  return "Name" + std::to_string(slot);
}

std::string WindowsDir(const std::string& prefill) {
  char buffer[200] = {};
  std::strncpy(buffer, prefill.c_str(), sizeof buffer - 1);
  UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
  if (length == 0) return prefill;
  // A directory that needs more than the buffer leaves it untouched.
  return std::string(buffer);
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
