#include "platform/forms/inifiles.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/base/strings.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/storage/profile_files.h"
#include "platform/win32/profile_api.h"

namespace platform {

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  bool hex = false;
  if (!rest.empty() && rest[0] == '$') {
    hex = true;
    rest.remove_prefix(1);
  } else if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hex = true;  // "0x" alone is no prefix: it falls through to the decimal digits and fails
    rest.remove_prefix(2);
  }
  if (rest.empty()) return std::nullopt;

  if (hex) {
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : rest) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return std::nullopt;
      value = (value << 4) | std::uint32_t(digit);
    }
    if (negative) value = 0u - value;
    return std::int32_t(value);
  }

  std::int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::int64_t(1) << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return std::int32_t(value);
}

}  // namespace platform

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName)), linuxPath_(platform::ProfileLinuxPath(fileName_.c_str())) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  // GetPrivateProfileStringA's read into a buffer of 1024 characters, without mapping the file
  // name again for each key.
  char buffer[1024];
  const size_t n = platform::profile::ReadValue(
      &platform::CurrentRun().GetMachine().Profiles(), linuxPath_ ? &*linuxPath_ : nullptr,
      section.c_str(), ident.c_str(), def.c_str(), buffer, sizeof buffer);
  return std::string(buffer, strnlen(buffer, n));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
  return platform::ParseIntegerText(ReadString(section, ident, "")).value_or(def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  if (!platform::profile::WriteValue(platform::CurrentRun().GetMachine().Profiles(),
                                     linuxPath_ ? &*linuxPath_ : nullptr, section.c_str(),
                                     ident.c_str(), value.c_str()))
    throw EIniFileException("Unable to write to " + fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}
