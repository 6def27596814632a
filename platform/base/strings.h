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

// Blanks as the profile functions see them: space and tab (and stray CR/LF).
std::string_view TrimBlanks(std::string_view s);

// Splits on any of the separator characters; empty pieces are kept.
std::vector<std::string_view> SplitAny(std::string_view s, std::string_view separators);

}  // namespace platform
