// The form library's INI file class over the private-profile functions, and its integer rule.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage {
class ProfileDocument;
}

namespace platform::forms {

// The integer text rule of TIniFile.ReadInteger: an optional "+" or "-", then decimal digits
// (the value must fit in 32 bits), or hexadecimal digits after "$", or after "0x"/"0X" when the
// text is longer than two characters. Up to 8 significant hex digits are taken as a 32-bit
// two's complement value ($FFFFFFFF is -1). Anything else, blanks included, is nullopt.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

}  // namespace platform::forms

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The form library's INI file classes: TIniFile works on the file at every call, TMemIniFile
// keeps its writes until UpdateFile puts them into the file at once. Both read a value as
// GetPrivateProfileStringA does into a 1024-character buffer (so at most 1023 characters), and
// a failed write throws EIniFileException("Unable to write to " + FileName()).
class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName);  // a Windows path
  virtual ~TCustomIniFile();

  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const = 0;
  // The default when the key is missing or its text is no integer by ParseIntegerText.
  int ReadInteger(const std::string& section, const std::string& ident, int def) const;
  // ReadInteger with 1 or 0 as default; true when not 0.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;

  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  // Puts every write made so far into the file.
  virtual void UpdateFile() = 0;

 protected:
  std::string fileName_;
  // The file, mapped once for the life of this object (one operation of a program).
  std::optional<std::string> linuxPath_;
};

// Every call goes to the file: reads as GetPrivateProfileStringA, each write as one
// WritePrivateProfileStringA, which replaces the file.
class TIniFile : public TCustomIniFile {
 public:
  using TCustomIniFile::TCustomIniFile;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  // Every write is in the file already.
  void UpdateFile() override {}
};

// The writes of one action: kept by the object (its reads see them) until UpdateFile makes
// them on the file as it is then, in the order they were made, with one atomic replace. The
// file is what the same writes made one by one through TIniFile give, byte for byte; a
// failure, or an object that goes without UpdateFile, leaves the file as it was. Reads of keys
// not written go to the file, as with TIniFile.
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(std::string fileName);
  ~TMemIniFile() override;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  // Throws EIniFileException when the file cannot be read or written; the file is then as it
  // was and the writes stay kept, so a later UpdateFile tries them again.
  void UpdateFile() override;

 private:
  struct Write {
    std::string section, ident, value;
  };
  std::vector<Write> writes_;
  // The file with the writes made, for reads after writes; made at the first such read.
  mutable std::unique_ptr<platform::storage::ProfileDocument> shadow_;
};
