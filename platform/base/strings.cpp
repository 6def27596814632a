/*
 * Compares, trims and splits text without regard to locale. The copying functions return new
 * strings, while the trimming and splitting ones return views into their argument, so the text
 * behind it must outlive the result.
 */
#include "platform/base/strings.h"

namespace platform {

std::string AsciiLowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool AsciiIEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool AsciiIStartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && AsciiIEquals(s.substr(0, prefix.size()), prefix);
}

bool AsciiIEndsWith(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix, and substr would throw.
  return s.size() >= suffix.size() && AsciiIEquals(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // The text kept is [b, e). For a text of blanks alone b runs up to e, and the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view TrimLeftSpaceTab(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsSpaceOrTab(s[b])) ++b;
  return s.substr(b);
}

std::string_view TrimRightSpaceTab(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsSpaceOrTab(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view TrimSpaceTab(std::string_view s) {
  // Each step accepts an empty view, so a text of spaces and tabs comes out empty.
  return TrimRightSpaceTab(TrimLeftSpaceTab(s));
}

// Keeps empty pieces: "a,,b" split at "," gives "a", "" and "b", and an empty text gives one empty
// piece.
std::vector<std::string_view> SplitAny(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    // The end counts as a separator so that the last piece is added too; testing it first keeps
    // s[i] within the text.
    if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace platform
