// The form library's INI file class over the private-profile functions, and its integer rule.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The integer text rule of TIniFile.ReadInteger: an optional "+" or "-", then decimal digits
// (the value must fit in 32 bits), or hexadecimal digits after "$", or after "0x"/"0X" when the
// text is longer than two characters. Up to 8 significant hex digits are taken as a 32-bit
// two's complement value ($FFFFFFFF is -1). Anything else, blanks included, is nullopt.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

}  // namespace platform

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every call goes to the file: reads through GetPrivateProfileStringA with a 1024-character
// buffer (so a value reads as at most 1023 characters), writes through
// WritePrivateProfileStringA. A failed write throws EIniFileException("Unable to write to "
// + FileName()).
class TIniFile {
 public:
  explicit TIniFile(std::string fileName);  // a Windows path

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;
  // The default when the key is missing or its text is no integer by ParseIntegerText.
  int ReadInteger(const std::string& section, const std::string& ident, int def) const;
  // ReadInteger with 1 or 0 as default; true when not 0.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;

  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

 private:
  std::string fileName_;
  // The file, mapped once for the life of this object (one operation of a program).
  std::optional<std::string> linuxPath_;
};
