// The registry of the emulated machine, kept as REGEDIT4 text (<machine>/user.reg) so that a
// person can read and edit it with any text editor.
//
// A RegistryDocument keeps the file's text as it was read (line ends turned into CR LF) and only
// knows where its key headers and value lines are. Whatever it does not understand (comments,
// blank lines, lines before the first key, malformed value lines, the lines under a "[-KEY]"
// header) is written back byte for byte; a change replaces, inserts or removes only the lines
// of the values it touches. Values read from the file are decoded when asked for.
//
// The file is read the way regedit imports it, top to bottom:
// - "[ROOT\Sub\Key]" starts a key (roots spelled in full, or HKCR, HKCU, HKLM, HKU, HKCC,
//   HKDD); names of keys and values match without regard to ASCII case; empty path components
//   ("\\", a leading "\") are ignored.
// - A key may appear several times; the last definition of a value wins.
// - "[-ROOT\Key]" deletes the key, its values and its subkeys defined above it; the lines under
//   it are kept but not read. A key defined again further down exists again.
// - Under a line that starts with "[" but is not a header ("[Key] ; note", "[Key") nothing is
//   read up to the next header: its values are not given to the key above.
// - "name"=- deletes a value defined above.
// - "@" is the default value, whose name is "".
// - Values: "text" (\\ and \" escapes), dword:XXXXXXXX (1 to 8 hex digits), hex:xx,xx and
//   hex(N):xx (N in hex), the last two continued over lines that end in "\".
// Values written by the program use regedit's forms: "name"="text", dword:%08x, hex:, hex(%x):
// with lines wrapped near 80 columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage {

// Larger files are refused as unreadable (and never written).
inline constexpr size_t kMaxRegistryFileSize = size_t(16) << 20;
// A value continued over lines may take at most this many bytes of text; a longer one is kept
// as text that is not read.
inline constexpr size_t kMaxRegistryValueText = size_t(4) << 20;

struct RegistryValue {
  enum class Type { String, Dword, Binary, Other };
  Type type = Type::String;
  std::string text;                 // String
  std::uint32_t dword = 0;          // Dword
  std::vector<std::uint8_t> bytes;  // Binary (hex:) and Other (hex(N):)
  int hexKind = 0;                  // Other: the N of hex(N)

  static RegistryValue OfString(std::string text);
  static RegistryValue OfDword(std::uint32_t dword);
  static RegistryValue OfBinary(std::vector<std::uint8_t> bytes);
  static RegistryValue OfHex(int kind, std::vector<std::uint8_t> bytes);

  bool operator==(const RegistryValue&) const = default;
};

class RegistryDocument {
 public:
  // An empty registry: "REGEDIT4\r\n\r\n".
  RegistryDocument();

  // Reads the text of a registry file; empty text is an empty registry. nullopt for text the
  // registry cannot hold safely: more than kMaxRegistryFileSize bytes, or UTF-16 (a byte order
  // mark).
  static std::optional<RegistryDocument> Parse(std::string_view text);

  std::string Serialize() const { return text_; }

  // Key paths are full: "HKEY_CURRENT_USER\Control Panel\desktop". A root key always exists;
  // a key exists when it or one of its subkeys is defined (and not deleted since).
  bool KeyExists(std::string_view keyPath) const;
  // False when the path is not a key path the file can hold: unknown root, or a name with a
  // line break in it.
  bool CreateKey(std::string_view keyPath);

  // name "" is the default value.
  std::optional<RegistryValue> GetValue(std::string_view keyPath, std::string_view name) const;
  // Creates the key when needed. A value already there is replaced in place; a new one goes
  // after the key's last value line. False (nothing changed) for an invalid key path, a name or
  // text with a line break in it, or a negative hexKind.
  bool SetValue(std::string_view keyPath, std::string_view name, const RegistryValue& value);
  // Removes every definition of the value that is in effect. True when it existed.
  bool DeleteValue(std::string_view keyPath, std::string_view name);

 private:
  // BadKey: a line that starts with "[" but is no header; the lines under it are not read.
  enum class ItemKind : std::uint8_t { Key, DeletedKey, BadKey, Value };
  // A header or a value's lines in text_: [begin, begin + length), without the final CR LF.
  struct Item {
    std::uint32_t begin;
    std::uint32_t length;
    ItemKind kind;
  };
  struct Lookup;

  Lookup Find(std::string_view keyPath, std::optional<std::string_view> name) const;
  std::string_view ItemText(const Item& item) const;
  void Splice(size_t itemFrom, size_t itemTo, size_t textBegin, size_t textEnd,
              std::string_view replacement, std::vector<Item> newItems);
  bool AppendKey(std::string_view header, std::string_view firstValueLine);

  std::string text_;
  std::vector<Item> items_;
};

}  // namespace platform::storage
