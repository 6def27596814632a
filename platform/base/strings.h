// Small text helpers used throughout the platform: ASCII-only case folding (Windows names fold
// only ASCII letters), trimming and splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string AsciiLowerCopy(std::string_view s);
std::string AsciiUpperCopy(std::string_view s);
bool AsciiIEquals(std::string_view a, std::string_view b);
bool AsciiIStartsWith(std::string_view s, std::string_view prefix);
bool AsciiIEndsWith(std::string_view s, std::string_view suffix);

// Space, tab and stray CR/LF at both ends: for lines read from scripts, lists and filters,
// which may come with a CR from a file written on Windows.
std::string_view TrimBlanks(std::string_view s);

// Space and tab only: the blanks of the stored text formats (profile and registry files), whose
// lines never hold a line break and whose other control characters are data.
inline bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}
std::string_view TrimSpaceTab(std::string_view s);
std::string_view TrimLeftSpaceTab(std::string_view s);
std::string_view TrimRightSpaceTab(std::string_view s);

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on any of the separator characters; empty pieces are kept.
std::vector<std::string_view> SplitAny(std::string_view s, std::string_view separators);

}  // namespace platform
