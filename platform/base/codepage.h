// The programs' texts are bytes of the ANSI code page (Windows-1252); toolkits, print filters
// and terminals take UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What becomes of the five bytes that code page 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D).
enum class UndefinedAnsi {
  kLatin1,       // the Latin-1 control characters of the same number (round trips)
  kReplacement,  // U+FFFD (for text that only goes out)
};

std::string Utf8FromAnsi(std::string_view ansi, UndefinedAnsi undefined = UndefinedAnsi::kLatin1);

// UTF-8 as ANSI bytes when every character has one, else the UTF-8 bytes unchanged (so a text
// typed on a desktop always comes out the same). Replaces `out`'s content; `out` is sized once
// before anything is written, so no copy of a secret is left in a freed buffer.
void AnsiFromUtf8(std::string_view utf8, std::string& out);

// UTF-8 as ANSI bytes; nullopt when a character has none, or the bytes are not UTF-8. The
// Latin-1 control characters that Utf8FromAnsi makes of the five undefined bytes turn back
// into them. What crosses into the programs' code page (a Linux file name) goes through this:
// whole, or not at all.
std::optional<std::string> ExactAnsiFromUtf8(std::string_view utf8);

// UTF-8 as ANSI bytes to be shown: each character without one, and each byte that is not
// UTF-8, becomes "?".
std::string ShownAnsiFromUtf8(std::string_view utf8);

}  // namespace platform
