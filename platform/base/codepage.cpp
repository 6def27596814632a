#include "platform/base/codepage.h"

#include <cstdint>

namespace platform {

namespace {

// Code page 1252 from 0x80 to 0x9F; 0 where it has no character.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Handles code points up to U+FFFF, which covers the table, Latin-1 and U+FFFD. U+20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// The next code point of `s` from `i` (advancing it); -1 for a malformed sequence.
long NextCodePoint(std::string_view s, size_t& i) {
  const std::uint8_t b = std::uint8_t(s[i]);
  const int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
  // The lead byte and its `extra` followers must all lie within `s`; on -1 `i` stays where it was.
  if (extra < 0 || s.size() - i <= size_t(extra)) return -1;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 followers.
  long c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const std::uint8_t next = std::uint8_t(s[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) return -1;
    c = (c << 6) | (next & 0x3F);
  }
  i += size_t(extra) + 1;
  return c;
}

int AnsiByteOf(long c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int k = 0; k < 32; ++k)
    if (kHighControls[k] != 0 && kHighControls[k] == c) return 0x80 + k;
  // An undefined byte such as 0x81 stands for U+0081 and goes back to itself. U+0080 has no byte,
  // since 0x80 is taken by U+20AC.
  if (c >= 0x80 && c < 0xA0 && kHighControls[c - 0x80] == 0) return int(c);
  return -1;
}

}  // namespace

std::string Utf8FromAnsi(std::string_view ansi, UndefinedAnsi undefined) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  for (char ch : ansi) {
    std::uint8_t b = std::uint8_t(ch);
    std::uint32_t c = b;
    if (b >= 0x80 && b < 0xA0) {
      if (kHighControls[b - 0x80] != 0)
        c = kHighControls[b - 0x80];
      else if (undefined == UndefinedAnsi::kReplacement)
        c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

namespace {

// Converts into `out` (sized once, never longer than the input); a character without an ANSI
// byte, or a byte that is not UTF-8, becomes `replacement`, or ends the conversion with false
// when that is 0.
bool ConvertToAnsi(std::string_view utf8, std::string& out, char replacement) {
  out.clear();
  out.reserve(utf8.size());  // never longer than the input: no reallocation below
  for (size_t i = 0; i < utf8.size();) {
    const size_t at = i;
    long c = NextCodePoint(utf8, i);
    int b = c < 0 ? -1 : AnsiByteOf(c);
    if (b < 0) {
      if (replacement == 0) return false;
      if (c < 0) i = at + 1;
      b = static_cast<unsigned char>(replacement);
    }
    out.push_back(char(b));
  }
  return true;
}

}  // namespace

void AnsiFromUtf8(std::string_view utf8, std::string& out) {
  if (!ConvertToAnsi(utf8, out, 0)) out.assign(utf8.data(), utf8.size());
}

std::optional<std::string> ExactAnsiFromUtf8(std::string_view utf8) {
  std::string out;
  if (!ConvertToAnsi(utf8, out, 0)) return std::nullopt;
  return out;
}

std::string ShownAnsiFromUtf8(std::string_view utf8) {
  std::string out;
  ConvertToAnsi(utf8, out, '?');
  return out;
}

}  // namespace platform
