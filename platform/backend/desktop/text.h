// The programs' texts are bytes of the ANSI code page (1252); the toolkit draws UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform::desktop {

// ANSI (code page 1252) bytes as UTF-8; the five bytes 1252 leaves undefined stay the Latin-1
// control characters.
std::string Utf8FromAnsi(std::string_view ansi);

// UTF-8 as ANSI bytes when every character has one, else the UTF-8 bytes unchanged (so a text
// typed on this desktop always comes out the same). Replaces `out`'s content; `out` is sized
// once before anything is written, so no copy of a secret is left in a freed buffer.
void AnsiFromUtf8(std::string_view utf8, std::string& out);

// A caption as a label shows it: "&&" is a literal "&", a single "&" marks the access key and
// is not drawn.
std::string WithoutAccessMarks(std::string_view caption);

}  // namespace platform::desktop
