/*
 * Checks a registry kept as a text file, from the parsed document through the file store up to the
 * TRegistry class. The document tests work on strings and mostly compare whole serialized texts,
 * so a line changed by mistake shows up. The store tests use a new temporary folder each and play
 * the other program by rewriting the file between calls, or even during a change. The TRegistry
 * tests put a text at the fresh machine's registry path, open a key and then read or write values
 * through it.
 */
#include "platform/forms/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/base/files.h"
#include "platform/machine/machine.h"
#include "platform/storage/registry_file.h"

namespace platform::storage {
namespace {

using Type = RegistryValue::Type;

// Turns a text written with "\n" into the same text with the given line end.
std::string WithLineEnds(std::string_view text, std::string_view end) {
  // Only "\n" is replaced and all other characters are copied, so the input should use bare "\n".
  // "a\nb" with the end "\r" gives "a\rb".
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out.append(end);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Expected texts are written with "\n" and passed through here, since Serialize ends its lines
// with CR LF. A text that already has CR LF would come out with a doubled CR.
std::string Crlf(std::string_view text) {
  return WithLineEnds(text, "\r\n");
}

// ASSERT_TRUE cannot be used in a function that returns a value. A failed parse is therefore
// reported, and the test goes on with an empty document instead of reading an empty optional.
RegistryDocument MustParse(std::string_view text) {
  auto doc = RegistryDocument::Parse(text);
  EXPECT_TRUE(doc.has_value());
  return doc ? std::move(*doc) : RegistryDocument();
}

// Everything a hand-edited file may hold.
const char kSample[] =
    "REGEDIT4\n"
    "; written by hand\n"
    "this line means nothing here\n"
    "\n"
    "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
    "\"ScreenSaveUsePassword\"=dword:00000001\n"
    "\"Wallpaper\"=\"C:\\\\WINDOWS\\\\x.bmp\"\n"
    "; a comment inside a key\n"
    "@=\"default value\"\n"
    "\"Bin\"=hex:01,02,ff\n"
    "\"Long\"=hex:00,01,02,03,\\\n"
    "  04,05\n"
    "\"Other\"=hex(2):41,00\n"
    "\"Broken\"=dword:xyz\n"
    "\"Unterminated\"=\"abc\n"
    "garbage = 1\n"
    "\n"
    "[-HKEY_CURRENT_USER\\Gone]\n"
    "\"Ignored\"=\"x\"\n"
    "\n"
    "[HKCU\\Software\\Alias]\n"
    "\"A\"=\"1\"\n"
    "\n";

// This must name the same key as the header in kSample, because most tests on the sample read and
// change values through it.
constexpr std::string_view kDesktop = "HKEY_CURRENT_USER\\Control Panel\\desktop";

// ---- Reading and writing the text ----

TEST(RegistryDocument, WritesBackEveryLineAsReadWithCrLf) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // In the mixed case the lone CR ends the line of "a" and the CR LF after it ends an empty one,
  // so a blank line appears. An empty input gets the standard header, while "\n" already holds a
  // line and stays a single blank one. The input with a NUL needs its length of 31 to be taken
  // whole.
  const std::vector<Case> cases = {
      {WithLineEnds(kSample, "\n"), Crlf(kSample)},
      {WithLineEnds(kSample, "\r\n"), Crlf(kSample)},
      {WithLineEnds(kSample, "\r"), Crlf(kSample)},
      // Mixed ends, no final line end, a CR before CR LF.
      {"REGEDIT4\r\n[HKEY_USERS\\x]\n\"a\"=\"b\"\r\r\n; end",
       Crlf("REGEDIT4\n[HKEY_USERS\\x]\n\"a\"=\"b\"\n\n; end\n")},
      // Other headers are kept as they are, and the file is still read.
      {"Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\x]\n",
       Crlf("Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\x]\n")},
      {std::string("not a registry at all\n\0\xff bytes\n", 31),
       Crlf(std::string("not a registry at all\n\0\xff bytes\n", 31))},
      {"", "REGEDIT4\r\n\r\n"},
      {"\n", "\r\n"},
  };
  for (const auto& c : cases) {
    RegistryDocument doc = MustParse(c.input);
    EXPECT_EQ(doc.Serialize(), c.expected) << c.input;
    // Reading the written text and writing it again must change nothing more.
    EXPECT_EQ(MustParse(doc.Serialize()).Serialize(), c.expected) << c.input;
  }
  EXPECT_EQ(RegistryDocument().Serialize(), "REGEDIT4\r\n\r\n");

  // The other header must not stop the values below it from being read. The short "dword:2" counts
  // as the number 2.
  RegistryDocument v5 =
      MustParse("Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\x]\n\"a\"=dword:2\n");
  EXPECT_EQ(v5.GetValue("HKEY_USERS\\x", "a"), RegistryValue::OfDword(2));
}

TEST(RegistryDocument, ReadsTheValuesOfAHandEditedFile) {
  RegistryDocument doc = MustParse(kSample);
  EXPECT_EQ(doc.GetValue(kDesktop, "ScreenSaveUsePassword"), RegistryValue::OfDword(1));
  EXPECT_EQ(doc.GetValue(kDesktop, "Wallpaper"), RegistryValue::OfString("C:\\WINDOWS\\x.bmp"));
  EXPECT_EQ(doc.GetValue(kDesktop, ""), RegistryValue::OfString("default value"));
  EXPECT_EQ(doc.GetValue(kDesktop, "Bin"), RegistryValue::OfBinary({1, 2, 0xff}));
  // The backslash at the end of the first line joins it with the next, so the bytes 04 and 05
  // belong to the same value.
  EXPECT_EQ(doc.GetValue(kDesktop, "Long"), RegistryValue::OfBinary({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(doc.GetValue(kDesktop, "Other"), RegistryValue::OfHex(2, {0x41, 0}));
  // "Broken" has no hex digits after dword: and "Unterminated" lacks its closing quote. Both
  // answer like a name that is not there at all, although their lines stay in the file.
  EXPECT_EQ(doc.GetValue(kDesktop, "Broken"), std::nullopt);
  EXPECT_EQ(doc.GetValue(kDesktop, "Unterminated"), std::nullopt);
  EXPECT_EQ(doc.GetValue(kDesktop, "Missing"), std::nullopt);
  // A header with "-" deletes the key, and the value line below it belongs to no key.
  EXPECT_FALSE(doc.KeyExists("HKEY_CURRENT_USER\\Gone"));
  EXPECT_EQ(doc.GetValue("HKEY_CURRENT_USER\\Gone", "Ignored"), std::nullopt);
  // The file says HKCU here, and the lookup uses the full root name. Both lead to the same key.
  EXPECT_EQ(doc.GetValue("HKEY_CURRENT_USER\\Software\\Alias", "A"), RegistryValue::OfString("1"));
  // A key exists when one of its subkeys is defined, even without a header of its own. Known roots
  // exist though the sample never mentions HKEY_LOCAL_MACHINE, but their subkeys do not, and an
  // unknown root is no key.
  EXPECT_TRUE(doc.KeyExists("HKEY_CURRENT_USER\\Software"));
  EXPECT_TRUE(doc.KeyExists("HKEY_LOCAL_MACHINE"));
  EXPECT_FALSE(doc.KeyExists("HKEY_LOCAL_MACHINE\\Software"));
  EXPECT_FALSE(doc.KeyExists("HKEY_NOWHERE"));
}

TEST(RegistryDocument, DecodesValueLines) {
  struct Case {
    std::string lines;  // under the key HKEY_CURRENT_USER\K
    std::string name;
    std::optional<RegistryValue> expected;
  };
  // A dword takes one to eight hex digits, so 123456789 with nine is refused. A hex byte takes one
  // or two: "0,a,FF" is 0, 10 and 255, while "123" is refused. The number in hex(...) is
  // hexadecimal too, so b is 11, and 80000000 is refused as too large. In "x\" the backslash
  // escapes the closing quote, so that text never ends.
  const std::vector<Case> cases = {
      {"\"s\"=\"a\\\\b\\\"c\"", "s", RegistryValue::OfString("a\\b\"c")},
      {"\"s\"=\"C:\\new\"", "s", RegistryValue::OfString("C:\\new")},  // a lone backslash stays
      {"\"s\"=\"\"", "s", RegistryValue::OfString("")},
      {"\"s\"=\"\xe9t\xe9\"", "s", RegistryValue::OfString("\xe9t\xe9")},
      {"  \"s\" = \"spaced\"  ", "s", RegistryValue::OfString("spaced")},
      {"@=\"d\"", "", RegistryValue::OfString("d")},
      {"\"\"=\"d\"", "", RegistryValue::OfString("d")},
      {"\"@\"=\"at\"", "@", RegistryValue::OfString("at")},
      {"\"a\\\"b\"=\"q\"", "a\"b", RegistryValue::OfString("q")},
      {"\"s\"=\"x\" trailing", "s", std::nullopt},
      {"\"s\"=\"x", "s", std::nullopt},
      {"\"s\"=\"x\\\"", "s", std::nullopt},
      {"\"s\"=dword:00000001", "s", RegistryValue::OfDword(1)},
      {"\"s\"=DWORD:FFFFFFFF", "s", RegistryValue::OfDword(0xffffffffu)},
      {"\"s\"=dword:1a", "s", RegistryValue::OfDword(0x1a)},
      {"\"s\"=dword:123456789", "s", std::nullopt},
      {"\"s\"=dword:", "s", std::nullopt},
      {"\"s\"=dword:-1", "s", std::nullopt},
      {"\"s\"=hex:", "s", RegistryValue::OfBinary({})},
      {"\"s\"=hex:0,a,FF", "s", RegistryValue::OfBinary({0, 10, 255})},
      {"\"s\"=hex: 01 , 02 ", "s", RegistryValue::OfBinary({1, 2})},
      {"\"s\"=hex:01,,02", "s", std::nullopt},
      {"\"s\"=hex:123", "s", std::nullopt},
      {"\"s\"=hex:0g", "s", std::nullopt},
      {"\"s\"=hex(7):61,00,00", "s", RegistryValue::OfHex(7, {0x61, 0, 0})},
      {"\"s\"=hex(b):01,00,00,00,00,00,00,00", "s",
       RegistryValue::OfHex(11, {1, 0, 0, 0, 0, 0, 0, 0})},
      {"\"s\"=hex(0):", "s", RegistryValue::OfHex(0, {})},
      {"\"s\"=hex(x):00", "s", std::nullopt},
      {"\"s\"=hex(80000000):00", "s", std::nullopt},
      {"\"s\"=hex(2)00", "s", std::nullopt},
      {"\"s\"=hex:01,\\\n  02,\\\n\t03", "s", RegistryValue::OfBinary({1, 2, 3})},
      {"\"s\"=hex(2):41,\\\n  00", "s", RegistryValue::OfHex(2, {0x41, 0})},
      {"\"s\"=hex:\\\n  01", "s", RegistryValue::OfBinary({1})},
      // A continuation stops at a line that cannot carry hex bytes.
      {"\"s\"=hex:01,\\\n\n  02", "s", RegistryValue::OfBinary({1})},
      {"\"s\"=hex:01,\\\n\"t\"=dword:2", "t", RegistryValue::OfDword(2)},
      {"\"s\"=hex:01,\\\n\"t\"=dword:2", "s", RegistryValue::OfBinary({1})},
      {"\"s\"=hex:01,\\\n  zz", "s", RegistryValue::OfBinary({1})},
      // Only hex values go on over lines.
      {"\"s\"=\"a\\\\\"\n\"t\"=dword:3", "s", RegistryValue::OfString("a\\")},
      {"\"s\"=\"a\\\\\"\n\"t\"=dword:3", "t", RegistryValue::OfDword(3)},
      {"\"s\"=dword:1\n\"s\"=-", "s", std::nullopt},
      {"\"s\"=-\n\"s\"=dword:5", "s", RegistryValue::OfDword(5)},
      {"s=1", "s", std::nullopt},
  };
  for (const auto& c : cases) {
    // The lines are set under a readable header and followed by a blank line, so that the outcome
    // depends on them alone.
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n" + c.lines + "\n\n";
    RegistryDocument doc = MustParse(text);
    EXPECT_EQ(doc.GetValue("HKEY_CURRENT_USER\\K", c.name), c.expected) << c.lines;
    // Lines that could not be read are written back just like the others.
    EXPECT_EQ(doc.Serialize(), Crlf(text)) << c.lines;
  }
}

TEST(RegistryDocument, WritesValuesTheWayRegeditDoes) {
  RegistryDocument doc;
  ASSERT_TRUE(doc.SetValue(kDesktop, "ScreenSaveUsePassword", RegistryValue::OfDword(1)));
  ASSERT_TRUE(doc.SetValue(kDesktop, "Wallpaper", RegistryValue::OfString("C:\\WINDOWS\\x.bmp")));
  ASSERT_TRUE(doc.SetValue(kDesktop, "", RegistryValue::OfString("default value")));
  ASSERT_TRUE(doc.SetValue(kDesktop, "Bin", RegistryValue::OfBinary({1, 2, 0xff})));
  ASSERT_TRUE(doc.SetValue(kDesktop, "Other", RegistryValue::OfHex(2, {0x41, 0})));
  // The short root HKCU is written out in full in the new header. Quotes inside the name are
  // escaped, the type 0xb appears as b, and a value without bytes ends right after the colon.
  ASSERT_TRUE(doc.SetValue("HKCU\\Software\\Q", "Say \"hi\"", RegistryValue::OfHex(0xb, {})));
  // Values stand in the order they were set, a dword is filled up to eight digits, and the empty
  // name becomes "@". A blank line closes each key.
  EXPECT_EQ(doc.Serialize(), Crlf("REGEDIT4\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
                                  "\"ScreenSaveUsePassword\"=dword:00000001\n"
                                  "\"Wallpaper\"=\"C:\\\\WINDOWS\\\\x.bmp\"\n"
                                  "@=\"default value\"\n"
                                  "\"Bin\"=hex:01,02,ff\n"
                                  "\"Other\"=hex(2):41,00\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Q]\n"
                                  "\"Say \\\"hi\\\"\"=hex(b):\n"
                                  "\n"));
}

TEST(RegistryDocument, WrittenValuesReadBackAfterAReload) {
  std::vector<std::uint8_t> many;
  // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, the first 256
  // steps already produce each byte value once.
  for (int i = 0; i < 300; ++i) many.push_back(std::uint8_t(i * 7));
  struct Case {
    std::string name;
    RegistryValue value;
  };
  // The cases aim at the places where writing and reading could disagree: quotes and backslashes
  // in names and texts, a backslash directly before the closing quote, a NUL inside a text, and
  // the smallest and largest numbers.
  const std::vector<Case> cases = {
      {"plain", RegistryValue::OfString("text")},
      {"", RegistryValue::OfString("")},
      {"back\\slash \"quoted\"", RegistryValue::OfString("\\\\server\\share\\\"x\"\\")},
      {"tail", RegistryValue::OfString("ends in a backslash\\")},
      {"nul", RegistryValue::OfString(std::string("a\0b", 3))},
      {"zero", RegistryValue::OfDword(0)},
      {"max", RegistryValue::OfDword(0xffffffffu)},
      {"empty", RegistryValue::OfBinary({})},
      {"many", RegistryValue::OfBinary(many)},
      {"kind", RegistryValue::OfHex(0x7fffffff, many)},
      {std::string(100, 'n'), RegistryValue::OfBinary({1, 2, 3})},
  };
  for (const auto& c : cases) {
    RegistryDocument doc;
    ASSERT_TRUE(doc.SetValue("HKEY_USERS\\k", c.name, c.value)) << c.name;
    std::string text = doc.Serialize();
    // A new document parses the text, so the value has to come from what was written and not from
    // anything the first document remembers.
    EXPECT_EQ(MustParse(text).GetValue("HKEY_USERS\\k", c.name), c.value) << c.name << text;
    // The two values of 300 bytes must be broken into lines of at most 80 characters. The case
    // with the 100-character name has only three bytes and is left out, since its name alone is
    // longer than that.
    if (c.value.bytes.size() > 100) {
      size_t start = 0;
      // Each pass measures one line without its CR LF, and the next one starts two characters
      // further on.
      for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }
  }
}

// The refusals cover a line break in a name, in a text and in a path, a negative type, an unknown
// or empty root, and a path made only of backslashes. A line break would split one entry into two
// lines of the file.
TEST(RegistryDocument, RefusesWhatTheFileCannotHold) {
  RegistryDocument doc = MustParse(kSample);
  const std::string before = doc.Serialize();
  EXPECT_FALSE(doc.SetValue(kDesktop, "two\nlines", RegistryValue::OfDword(1)));
  EXPECT_FALSE(doc.SetValue(kDesktop, "s", RegistryValue::OfString("two\rlines")));
  EXPECT_FALSE(doc.SetValue(kDesktop, "s", RegistryValue::OfHex(-1, {})));
  EXPECT_FALSE(doc.SetValue("HKEY_NOWHERE\\x", "s", RegistryValue::OfDword(1)));
  EXPECT_FALSE(doc.SetValue("", "s", RegistryValue::OfDword(1)));
  EXPECT_FALSE(doc.SetValue("HKEY_USERS\\a\nb", "s", RegistryValue::OfDword(1)));
  EXPECT_FALSE(doc.CreateKey("HKEY_USERS\\a\rb"));
  EXPECT_FALSE(doc.CreateKey("\\\\"));
  // A refused call must leave no trace, such as a header already added for a value that was then
  // turned down.
  EXPECT_EQ(doc.Serialize(), before);
}

TEST(RegistryDocument, MatchesKeysAndNamesWithoutRegardToCase) {
  RegistryDocument doc = MustParse(
      "REGEDIT4\n\n"
      "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
      "\"ScreenSaveUsePassword\"=dword:1\n\n");
  // The spellings also cover the short root name and backslashes that lead, trail or are doubled.
  // All of them must reach the one key in the file.
  for (std::string_view path :
       {"HKEY_CURRENT_USER\\Control Panel\\Desktop", "hkcu\\CONTROL PANEL\\desktop",
        "\\HKEY_CURRENT_USER\\\\Control Panel\\desktop\\",
        "hkey_current_user\\control panel\\DESKTOP"}) {
    EXPECT_TRUE(doc.KeyExists(path)) << path;
    EXPECT_EQ(doc.GetValue(path, "SCREENSAVEUSEPASSWORD"), RegistryValue::OfDword(1)) << path;
  }
  // A longer name that merely starts like an existing key does not match, and the same path under
  // another root is a different key.
  EXPECT_FALSE(doc.KeyExists("HKEY_CURRENT_USER\\Control Panel\\Desktop2"));
  EXPECT_FALSE(doc.KeyExists("HKEY_LOCAL_MACHINE\\Control Panel\\Desktop"));

  // A change finds the value however it is spelled, and keeps the file's spelling.
  ASSERT_TRUE(doc.SetValue("hkcu\\control panel\\desktop", "screensaveusepassword",
                           RegistryValue::OfDword(0)));
  EXPECT_EQ(doc.Serialize(), Crlf("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                                  "\"ScreenSaveUsePassword\"=dword:00000000\n\n"));
}

TEST(RegistryDocument, FollowsTheFileFromTopToBottom) {
  // The key A is defined twice. The later v=3 replaces v=1, and the line "x"=- takes away the x
  // set in the first block.
  const std::string head =
      "REGEDIT4\n\n"
      "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:1\n\"x\"=dword:9\n\n"
      "[HKEY_CURRENT_USER\\A\\B]\n\"w\"=dword:2\n\n"
      "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:3\n\"x\"=-\n\n";
  RegistryDocument doc = MustParse(head);
  EXPECT_EQ(doc.GetValue("HKEY_CURRENT_USER\\A", "v"), RegistryValue::OfDword(3));
  EXPECT_EQ(doc.GetValue("HKEY_CURRENT_USER\\A", "x"), std::nullopt);
  EXPECT_EQ(doc.GetValue("HKEY_CURRENT_USER\\A\\B", "w"), RegistryValue::OfDword(2));

  // Deleting a key deletes its subkeys; the root itself never goes.
  RegistryDocument deleted = MustParse(head + "[-HKEY_CURRENT_USER\\A]\n\n");
  EXPECT_FALSE(deleted.KeyExists("HKEY_CURRENT_USER\\A"));
  EXPECT_FALSE(deleted.KeyExists("HKEY_CURRENT_USER\\A\\B"));
  EXPECT_EQ(deleted.GetValue("HKEY_CURRENT_USER\\A", "v"), std::nullopt);
  // Deleting a root empties it, but the root goes on existing.
  RegistryDocument rootGone = MustParse(head + "[-HKEY_CURRENT_USER]\n");
  EXPECT_TRUE(rootGone.KeyExists("HKEY_CURRENT_USER"));
  EXPECT_FALSE(rootGone.KeyExists("HKEY_CURRENT_USER\\A"));

  // A subkey defined again brings back its parent, without the values that were deleted.
  RegistryDocument again =
      MustParse(head + "[-HKEY_CURRENT_USER\\A]\n\n[HKEY_CURRENT_USER\\A\\B]\n\n");
  EXPECT_TRUE(again.KeyExists("HKEY_CURRENT_USER\\A"));
  // The new header for B brings the key back without values. The w from before the deletion must
  // stay deleted.
  EXPECT_EQ(again.GetValue("HKEY_CURRENT_USER\\A\\B", "w"), std::nullopt);

  // Setting a value there starts the key again after the deletion.
  ASSERT_TRUE(deleted.SetValue("HKEY_CURRENT_USER\\A", "v", RegistryValue::OfDword(4)));
  // The value goes under a new header at the end. Added to one of the earlier blocks for A, it
  // would be wiped out by the deletion line when the file is read from the top again.
  EXPECT_EQ(
      deleted.Serialize(),
      Crlf(head + "[-HKEY_CURRENT_USER\\A]\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:00000004\n\n"));
  EXPECT_EQ(MustParse(deleted.Serialize()).GetValue("HKEY_CURRENT_USER\\A", "v"),
            RegistryValue::OfDword(4));
}

TEST(RegistryDocument, ReadsNothingUnderAHeaderItCannotRead) {
  // The first header has text after its "]" and the second has no "]" at all. Neither opens a key,
  // but both end the one before, or w and x would be taken for values of a.
  const std::string tail =
      "[HKEY_USERS\\b] ; note\n\"w\"=dword:2\n\n[HKEY_USERS\\c\n\"x\"=dword:3\n";
  RegistryDocument doc = MustParse("REGEDIT4\n\n[HKEY_USERS\\a]\n\"v\"=dword:1\n\n" + tail);
  EXPECT_EQ(doc.GetValue("HKEY_USERS\\a", "w"), std::nullopt);
  EXPECT_EQ(doc.GetValue("HKEY_USERS\\a", "x"), std::nullopt);
  EXPECT_FALSE(doc.KeyExists("HKEY_USERS\\b"));
  // The new value goes directly after v, inside the lines that belong to a, and not after the
  // unreadable blocks at the end.
  ASSERT_TRUE(doc.SetValue("HKEY_USERS\\a", "n", RegistryValue::OfDword(4)));
  EXPECT_EQ(doc.Serialize(),
            Crlf("REGEDIT4\n\n[HKEY_USERS\\a]\n\"v\"=dword:1\n\"n\"=dword:00000004\n\n" + tail));
}

TEST(RegistryDocument, ChangesOnlyTheLinesOfTheValueItTouches) {
  const std::string sample = Crlf(kSample);
  // Builds the expected text by replacing the first place where `from` occurs, so the whole file
  // is compared and not just one line. `from` must occur in the sample with CR LF line ends,
  // because replace throws when find has found nothing.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = sample;
    out.replace(out.find(from), from.size(), to);
    return out;
  };

  RegistryDocument doc = MustParse(kSample);
  ASSERT_TRUE(doc.SetValue(kDesktop, "ScreenSaveUsePassword", RegistryValue::OfDword(0)));
  EXPECT_EQ(doc.Serialize(), replaced("dword:00000001", "dword:00000000"));

  doc = MustParse(kSample);
  // The old value takes up two lines. Both have to go, or "  04,05" would be left behind as a
  // stray line.
  ASSERT_TRUE(doc.SetValue(kDesktop, "Long", RegistryValue::OfString("short")));
  EXPECT_EQ(doc.Serialize(), replaced("hex:00,01,02,03,\\\r\n  04,05", "\"short\""));

  // A new value goes after the key's last line, before the blank line that ends the key.
  doc = MustParse(kSample);
  ASSERT_TRUE(doc.SetValue(kDesktop, "New", RegistryValue::OfDword(7)));
  EXPECT_EQ(doc.Serialize(),
            replaced("garbage = 1\r\n", "garbage = 1\r\n\"New\"=dword:00000007\r\n"));

  doc = MustParse(kSample);
  ASSERT_TRUE(doc.DeleteValue(kDesktop, "Long"));
  EXPECT_EQ(doc.Serialize(), replaced("\"Long\"=hex:00,01,02,03,\\\r\n  04,05\r\n", ""));
  // A second delete finds nothing and returns false, and the text checked below must be the same
  // as after the first one.
  EXPECT_FALSE(doc.DeleteValue(kDesktop, "Long"));
  EXPECT_FALSE(doc.DeleteValue(kDesktop, "Broken"));  // not read, so kept
  EXPECT_EQ(doc.Serialize(), replaced("\"Long\"=hex:00,01,02,03,\\\r\n  04,05\r\n", ""));

  // A new key goes at the end, parted from the last line by a blank line.
  RegistryDocument noBlank = MustParse("REGEDIT4\n[HKEY_USERS\\a]\n\"v\"=\"1\"");
  ASSERT_TRUE(noBlank.CreateKey("HKEY_USERS\\b"));
  // The key b exists by now and matches in any case, and a was in the file from the start.
  // CreateKey returns true for both without adding a header.
  ASSERT_TRUE(noBlank.CreateKey("HKEY_USERS\\B"));
  ASSERT_TRUE(noBlank.CreateKey("HKEY_USERS\\a"));
  EXPECT_EQ(noBlank.Serialize(),
            Crlf("REGEDIT4\n[HKEY_USERS\\a]\n\"v\"=\"1\"\n\n[HKEY_USERS\\b]\n\n"));
}

TEST(RegistryDocument, ReplacesAndDeletesTheDefinitionsInEffect) {
  // The definitions of v run 1, 2, deleted, 3, 4. Those after the deletion are in effect, and the
  // last of them, 4, is the one that is read.
  const std::string text =
      "REGEDIT4\n\n[HKEY_USERS\\k]\n\"v\"=dword:1\n\"V\"=dword:2\n\n[-HKEY_USERS\\k]\n\n"
      "[HKEY_USERS\\k]\n\"v\"=dword:3\n\n[HKEY_USERS\\k]\n\"v\"=dword:4\n\"other\"=dword:5\n\n";
  RegistryDocument doc = MustParse(text);
  ASSERT_TRUE(doc.SetValue("HKEY_USERS\\k", "v", RegistryValue::OfDword(6)));
  std::string expected = Crlf(text);
  // Only dword:4 changes. Setting one of the earlier lines would have no effect, because the last
  // definition overrides it.
  expected.replace(expected.find("dword:4"), 7, "dword:00000006");
  EXPECT_EQ(doc.Serialize(), expected);

  // Both v lines after the deletion have to go, because removing just the last would bring back
  // v=3. The lines before the deletion are no longer in effect and stay as they are.
  ASSERT_TRUE(doc.DeleteValue("HKEY_USERS\\k", "v"));
  EXPECT_EQ(doc.GetValue("HKEY_USERS\\k", "v"), std::nullopt);
  EXPECT_EQ(doc.Serialize(),
            Crlf("REGEDIT4\n\n[HKEY_USERS\\k]\n\"v\"=dword:1\n\"V\"=dword:2\n\n[-HKEY_USERS\\k]\n\n"
                 "[HKEY_USERS\\k]\n\n[HKEY_USERS\\k]\n\"other\"=dword:5\n\n"));
  EXPECT_EQ(MustParse(doc.Serialize()).GetValue("HKEY_USERS\\k", "v"), std::nullopt);
}

TEST(RegistryDocument, RefusesOrKeepsHostileInput) {
  // The first two bytes are the UTF-16 byte order marks in their two orders. The file is refused
  // at once, since it cannot be read as single-byte text.
  EXPECT_FALSE(RegistryDocument::Parse("\xff\xfeR\0E\0"));
  EXPECT_FALSE(RegistryDocument::Parse("\xfe\xff\0R\0E"));
  // The limit itself is still accepted, and one byte more is refused.
  EXPECT_FALSE(RegistryDocument::Parse(std::string(kMaxRegistryFileSize + 1, '\n')));
  EXPECT_TRUE(RegistryDocument::Parse(std::string(kMaxRegistryFileSize, '\n')));

  // A value continued beyond kMaxRegistryValueText is kept as it is, but not read.
  std::string text = "REGEDIT4\n\n[HKEY_USERS\\k]\n\"big\"=hex:\\\n";
  // The 100 extra bytes more than cover the 37 bytes in front of the first row, so the continued
  // value is over the limit by itself.
  while (text.size() < kMaxRegistryValueText + 100)
    text += "  00,00,00,00,00,00,00,00,00,00,00,\\\n";
  text += "  00\n\"after\"=dword:1\n";
  RegistryDocument doc = MustParse(text);
  EXPECT_EQ(doc.GetValue("HKEY_USERS\\k", "big"), std::nullopt);
  // Giving up on the long value must not lose the place in the file. All its continuation lines
  // are passed over, and the next value is read as usual.
  EXPECT_EQ(doc.GetValue("HKEY_USERS\\k", "after"), RegistryValue::OfDword(1));
  EXPECT_EQ(doc.Serialize(), Crlf(text));
}

// ---- The store ----

std::string ReadText(const std::string& path) {
  // A file that cannot be read gives a text that no test writes, so a comparison fails with a
  // clear message.
  auto text = ReadWholeFile(path);
  return text ? *text : "<missing>";
}

// Rewrites a file in place, the way an editor without atomic saves does.
void OverwriteInPlace(const std::string& path, std::string_view text) {
  // There is no O_CREAT, so the file must already exist. Writing into it keeps its inode, unlike
  // ReplaceFileAtomically, and a reader has to notice the change in another way.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  ::close(fd);
}

void SetModified(const std::string& path, std::filesystem::file_time_type when) {
  // The overload with an error code does not throw, so a failure is reported as a test failure
  // with its message.
  std::error_code error;
  std::filesystem::last_write_time(path, when, error);
  ASSERT_FALSE(error) << error.message();
}

// Counts the direct entries of a folder. The tests use it to see that a write leaves no temporary
// file beside the registry.
size_t EntryCount(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// While it lives, a regular file stands where `folder` was, so nothing in it can be written
// (tests run as root: permissions would not stop them).
class FolderBlocked {
 public:
  // The folder moves to a neighbour named ".away" and a regular file takes its name, so opening
  // anything below it fails with ENOTDIR. The path must not end in a slash, or the new name would
  // lie inside the folder itself.
  explicit FolderBlocked(std::string folder) : folder_(std::move(folder)) {
    EXPECT_EQ(::rename(folder_.c_str(), (folder_ + ".away").c_str()), 0);
    EXPECT_TRUE(ReplaceFileAtomically(folder_, "in the way"));
  }
  ~FolderBlocked() {
    // The file in the way has to go first, because a folder cannot be renamed onto a regular file.
    EXPECT_EQ(::unlink(folder_.c_str()), 0);
    EXPECT_EQ(::rename((folder_ + ".away").c_str(), folder_.c_str()), 0);
  }

 private:
  std::string folder_;
};

// Each test gets a folder of its own, so no test sees a registry file that another one left.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "registry.XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer, so the name is kept only after the
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
};

TEST_F(RegistryStore, MissingFileIsAnEmptyRegistryAndIsCreatedByTheFirstChange) {
  const std::string path = folder_ + "/user.reg";
  RegistryFile store(path);
  // Read gives a usable document even when there is no file, so callers need no separate case for
  // it.
  EXPECT_EQ(store.Read()->Serialize(), "REGEDIT4\r\n\r\n");
  // The callback finds nothing to delete and the document stays the same. That counts as success,
  // and no file is created for it.
  EXPECT_TRUE(store.Write([](RegistryDocument& doc) { doc.DeleteValue("HKEY_USERS\\k", "v"); }));
  EXPECT_FALSE(PathExists(path));

  ASSERT_TRUE(store.Write([](RegistryDocument& doc) {
    doc.SetValue("HKEY_USERS\\k", "v", RegistryValue::OfDword(1));
  }));
  EXPECT_EQ(ReadText(path), "REGEDIT4\r\n\r\n[HKEY_USERS\\k]\r\n\"v\"=dword:00000001\r\n\r\n");
  EXPECT_EQ(store.Read()->GetValue("HKEY_USERS\\k", "v"), RegistryValue::OfDword(1));
  // Only user.reg itself is in the folder, with no temporary file next to it.
  EXPECT_EQ(EntryCount(folder_), 1u);
}

TEST_F(RegistryStore, SeesAnotherProgramsChangeAtTheNextRead) {
  const std::string path = folder_ + "/user.reg";
  // The two texts differ in a single digit, so the size of the file cannot tell them apart.
  const std::string zero = "REGEDIT4\r\n\r\n[HKEY_USERS\\k]\r\n\"v\"=dword:00000000\r\n";
  const std::string one = "REGEDIT4\r\n\r\n[HKEY_USERS\\k]\r\n\"v\"=dword:00000001\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(path, zero));
  // The time stamp is set a year back so that it counts as settled. Only then may the second Read
  // return the same snapshot without reading the file again.
  SetModified(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  RegistryFile store(path);
  auto first = store.Read();
  EXPECT_EQ(first->GetValue("HKEY_USERS\\k", "v"), RegistryValue::OfDword(0));
  EXPECT_EQ(store.Read(), first);  // unchanged: the same snapshot

  // Same size, same inode, and a timestamp that did not move: a recent timestamp is not
  // trusted to tell two changes apart.
  const auto recent = std::filesystem::file_time_type::clock::now();
  OverwriteInPlace(path, one);
  SetModified(path, recent);
  EXPECT_EQ(store.Read()->GetValue("HKEY_USERS\\k", "v"), RegistryValue::OfDword(1));
  OverwriteInPlace(path, zero);
  SetModified(path, recent);
  EXPECT_EQ(store.Read()->GetValue("HKEY_USERS\\k", "v"), RegistryValue::OfDword(0));

  ASSERT_TRUE(ReplaceFileAtomically(path, one));
  EXPECT_EQ(store.Read()->GetValue("HKEY_USERS\\k", "v"), RegistryValue::OfDword(1));

  // A change is made on the file as it is now, not on what was read before.
  OverwriteInPlace(path, zero);
  ASSERT_TRUE(store.Write([](RegistryDocument& doc) {
    doc.SetValue("HKEY_USERS\\k", "w", RegistryValue::OfDword(2));
  }));
  // v is 0 as on the disk, not the 1 that the store had read last, and w follows it in the same
  // key.
  EXPECT_EQ(ReadText(path), zero + "\"w\"=dword:00000002\r\n");

  // With the file gone the registry is empty again, and the last snapshot must not be returned in
  // its place.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(store.Read()->Serialize(), "REGEDIT4\r\n\r\n");
}

TEST_F(RegistryStore, MakesTheChangeAgainWhenAnotherProgramWritesMeanwhile) {
  const std::string path = folder_ + "/user.reg";
  ASSERT_TRUE(ReplaceFileAtomically(path, "REGEDIT4\r\n\r\n[HKEY_USERS\\k]\r\n\r\n"));
  RegistryFile store(path);
  int calls = 0;
  // The callback may run more than once, each time on a newly read document, so it should set
  // values and not rely on earlier runs. On its first run here it also plays the other program and
  // replaces the file before the store can write.
  ASSERT_TRUE(store.Write([&](RegistryDocument& doc) {
    if (++calls == 1) {
      ASSERT_TRUE(ReplaceFileAtomically(
          path, "REGEDIT4\r\n\r\n[HKEY_USERS\\k]\r\n\"theirs\"=dword:00000001\r\n\r\n"));
    }
    doc.SetValue("HKEY_USERS\\k", "mine", RegistryValue::OfDword(2));
  }));
  // The first result was built on the old text and had to be thrown away. The second run started
  // from the new file, which is why both values are there.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadText(path),
            "REGEDIT4\r\n\r\n[HKEY_USERS\\k]\r\n\"theirs\"=dword:00000001\r\n"
            "\"mine\"=dword:00000002\r\n\r\n");
}

TEST_F(RegistryStore, AFailedWriteLeavesTheFileAsItWas) {
  // The file lies one level below the test's folder, so that FolderBlocked can rename its parent
  // and TearDown still removes everything.
  const std::string dir = folder_ + "/machine";
  const std::string path = dir + "/user.reg";
  ASSERT_TRUE(MakeDirectories(dir));
  const std::string text = "REGEDIT4\r\n; mine\r\n[HKEY_USERS\\k]\r\n\"v\"=dword:00000000\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(path, text));
  RegistryFile store(path);
  // The store has read the file before the folder is blocked, so the failing write happens with a
  // snapshot already in memory.
  ASSERT_TRUE(store.Read()->KeyExists("HKEY_USERS\\k"));

  {
    FolderBlocked blocked(dir);
    errno = 0;
    EXPECT_FALSE(store.Write([](RegistryDocument& doc) {
      doc.SetValue("HKEY_USERS\\k", "v", RegistryValue::OfDword(1));
    }));
    // The reason has to reach the caller unchanged: a part of the path is a regular file and not a
    // folder.
    EXPECT_EQ(errno, ENOTDIR);
  }
  EXPECT_EQ(ReadText(path), text);
  EXPECT_EQ(EntryCount(dir), 1u);
  // Read still gives 0. The value from the failed change must not stay behind in the store's own
  // snapshot.
  EXPECT_EQ(store.Read()->GetValue("HKEY_USERS\\k", "v"), RegistryValue::OfDword(0));

  // A result larger than the store reads back is not written either.
  errno = 0;
  // The text alone is as long as the limit, so together with the header and the key lines the
  // result is over it. Written anyway, the file could not be read again.
  EXPECT_FALSE(store.Write([](RegistryDocument& doc) {
    doc.SetValue("HKEY_USERS\\k", "huge",
                 RegistryValue::OfString(std::string(kMaxRegistryFileSize, 'x')));
  }));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(ReadText(path), text);
}

TEST_F(RegistryStore, NeverOverwritesAFileItCannotRead) {
  const std::string path = folder_ + "/user.reg";
  struct Case {
    std::string content;
    int error;
  };
  const std::vector<Case> cases = {
      {std::string("\xff\xfe"
                   "R\0E\0G\0",
                   8),
       EILSEQ},
      {std::string(kMaxRegistryFileSize + 1, ';'), EFBIG},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ReplaceFileAtomically(path, c.content));
    RegistryFile store(path);
    // Read answers with an empty registry for these files, just as it does for an absent one.
    // Write has to tell the two apart, or creating a key would replace the whole file with a
    // nearly empty one.
    EXPECT_EQ(store.Read()->Serialize(), "REGEDIT4\r\n\r\n");
    errno = 0;
    EXPECT_FALSE(store.Write([](RegistryDocument& doc) { doc.CreateKey("HKEY_USERS\\k"); }));
    EXPECT_EQ(errno, c.error);
    // The comparison is inside EXPECT_TRUE so that a failure does not print a text of more than
    // kMaxRegistryFileSize bytes.
    EXPECT_TRUE(ReadText(path) == c.content);
  }
}

TEST_F(RegistryStore, IsReadableByItsOwnerOnly) {
  // With this mask a file created with the usual mode 0666 would become 0644, so the 0600 expected
  // below has to be asked for by the store. The old mask is put back at the end, because it
  // belongs to the whole process.
  const mode_t oldMask = ::umask(022);
  const std::string path = folder_ + "/user.reg";
  const auto mode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits.
    return st.st_mode & 07777;
  };
  // Returns a callback for Write that stores the given text. It keeps only the pointer, so the
  // text must live until the write is done, as string literals do.
  const auto setHash = [](const char* hash) {
    return [hash](RegistryDocument& doc) {
      doc.SetValue("HKEY_CURRENT_USER\\Control Panel\\desktop", "ScreenSavePasswordHash",
                   RegistryValue::OfString(hash));
    };
  };
  RegistryFile store(path);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(store.Write(setHash("$y$first")));
  EXPECT_EQ(mode(), 0600u) << "created owner-only whatever the umask";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The file is opened to others by hand. The next write has to close it again and say so in a
  // single line that names the path, while the first write above said nothing.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(store.Write(setHash("$y$second")));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mode(), 0600u);
  EXPECT_NE(said.find(path + " could be read by other users"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  ::umask(oldMask);
}

// ---- TRegistry on a fresh machine ----

class RegistryClass : public FreshMachine {
 protected:
  void SetUp() override {
    // The base has to run first, since the path is asked from the machine that it sets up.
    FreshMachine::SetUp();
    regPath_ = M().RegistryPath();
  }
  // Takes the text with "\n" and puts it in place of the whole registry file. A failed ASSERT ends
  // only this helper, not the test that called it.
  void SetRegistry(std::string_view text) {
    ASSERT_TRUE(ReplaceFileAtomically(regPath_, Crlf(text)));
  }

  std::string regPath_;
};

TEST_F(RegistryClass, ReadsThePasswordSwitchTheWayTheDisplayDoes) {
  struct Case {
    std::string label;
    std::string lines;  // after "REGEDIT4" and a blank line
    bool opens;
    bool exists;
    std::optional<int> integer;  // nullopt: ReadInteger throws
  };
  const std::string key = "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n";
  // The type decides, not the bytes: hex(4) with 01,00,00,00 is read as the integer 1, while plain
  // hex with the same bytes makes ReadInteger throw, and so does the string "1". In the last case
  // the deletion names the parent key, which takes desktop with it, so OpenKey fails.
  const std::vector<Case> cases = {
      {"no key", "", false, false, std::nullopt},
      {"other key", "[HKEY_CURRENT_USER\\Control Panel]\n\"ScreenSaveUsePassword\"=dword:1\n",
       false, false, std::nullopt},
      {"no value", key + "\"Wallpaper\"=\"(None)\"\n", true, false, std::nullopt},
      {"dword 0", key + "\"ScreenSaveUsePassword\"=dword:00000000\n", true, true, 0},
      {"dword 1", key + "\"ScreenSaveUsePassword\"=dword:00000001\n", true, true, 1},
      {"hex(4) 1", key + "\"ScreenSaveUsePassword\"=hex(4):01,00,00,00\n", true, true, 1},
      {"string 1", key + "\"ScreenSaveUsePassword\"=\"1\"\n", true, true, std::nullopt},
      {"binary", key + "\"ScreenSaveUsePassword\"=hex:01,00,00,00\n", true, true, std::nullopt},
      {"deleted", key + "\"ScreenSaveUsePassword\"=dword:1\n[-HKEY_CURRENT_USER\\Control Panel]\n",
       false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetRegistry("REGEDIT4\n\n" + c.lines);
    const std::string before = ReadText(regPath_);
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_EQ(reg.OpenKey("Control Panel\\desktop", false), c.opens);
    // Without an open key the value calls throw, so they are tried only when the key was opened.
    if (c.opens) {
      EXPECT_EQ(reg.ValueExists("ScreenSaveUsePassword"), c.exists);
      if (c.integer) {
        EXPECT_EQ(reg.ReadInteger("ScreenSaveUsePassword"), *c.integer);
      } else {
        EXPECT_THROW(reg.ReadInteger("ScreenSaveUsePassword"), ERegistryException);
      }
    }
    reg.CloseKey();
    EXPECT_EQ(ReadText(regPath_), before);  // reading never writes
  }

  SetRegistry("REGEDIT4\n\n" + key + "\"ScreenSaveUsePassword\"=\"1\"\n");
  TRegistry reg;
  // No root is set here, so the call relies on HKEY_CURRENT_USER as the default. A leading
  // backslash in the path is accepted.
  ASSERT_TRUE(reg.OpenKey("\\Control Panel\\desktop", false));
  EXPECT_EQ(reg.ReadString("ScreenSaveUsePassword"), "1");
  // The exception is caught by hand because its text is checked as well. Reaching ADD_FAILURE
  // means that nothing was thrown.
  try {
    reg.ReadInteger("ScreenSaveUsePassword");
    ADD_FAILURE();
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'ScreenSaveUsePassword'");
  }
}

TEST_F(RegistryClass, WritesAndReadsValues) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Test", false));
  ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
  // Creating the key writes the file at once, before any value is set and while the key is still
  // open.
  EXPECT_EQ(ReadText(regPath_), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n\r\n");
  // A negative number is stored as its 32-bit pattern: -5 is 4294967296 - 5, which is fffffffb in
  // hex. Reading it back has to give -5 again.
  reg.WriteInteger("Count", -5);
  reg.WriteString("Name", "C:\\WINDOWS\\x.bmp");
  reg.WriteString("", "default");
  reg.CloseKey();
  EXPECT_EQ(ReadText(regPath_),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n\"Count\"=dword:fffffffb\r\n"
            "\"Name\"=\"C:\\\\WINDOWS\\\\x.bmp\"\r\n@=\"default\"\r\n\r\n");

  TRegistry other;
  // A second object finds the key and its values under other spellings, so nothing depends on what
  // the first one kept.
  ASSERT_TRUE(other.OpenKey("SOFTWARE\\test", false));
  EXPECT_EQ(other.ReadInteger("count"), -5);
  EXPECT_EQ(other.ReadString("NAME"), "C:\\WINDOWS\\x.bmp");
  EXPECT_EQ(other.ReadString(""), "default");
  // An absent string reads as empty, but an absent integer throws, as does a value of the other
  // type.
  EXPECT_EQ(other.ReadString("missing"), "");
  EXPECT_THROW(other.ReadString("Count"), ERegistryException);
  EXPECT_THROW(other.ReadInteger("Name"), ERegistryException);
  EXPECT_THROW(other.ReadInteger("missing"), ERegistryException);
  other.WriteInteger("Count", 7);
  EXPECT_EQ(other.ReadInteger("Count"), 7);
  EXPECT_TRUE(other.DeleteValue("Count"));
  EXPECT_FALSE(other.DeleteValue("Count"));
  EXPECT_FALSE(other.ValueExists("Count"));

  // The roots are separate trees; an unknown root opens nothing.
  TRegistry machine;
  machine.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(machine.OpenKey("Software\\Test", false));
  // An empty path opens the root itself, which exists even though the file has no key below it.
  ASSERT_TRUE(machine.OpenKey("", false));
  machine.RootKey = HKEY(0x12345678);
  // Even with leave to create, an unknown root must open nothing and add nothing.
  EXPECT_FALSE(machine.OpenKey("", true));

  // A text the file cannot hold is refused and changes nothing.
  const std::string before = ReadText(regPath_);
  EXPECT_THROW(other.WriteString("Lines", "one\r\ntwo"), ERegistryException);
  EXPECT_EQ(ReadText(regPath_), before);
}

TEST_F(RegistryClass, EveryValueCallNeedsAnOpenKey) {
  // The value stands directly under the root, so the empty path used below is enough to reach it.
  SetRegistry("REGEDIT4\n\n[HKEY_CURRENT_USER]\n\"v\"=dword:1\n");
  TRegistry reg;
  // The same six calls are tried in three states: before any open, after a failed open, and after
  // CloseKey.
  auto expectAllThrow = [&] {
    EXPECT_THROW(reg.ValueExists("v"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("v"), ERegistryException);
    EXPECT_THROW(reg.ReadString("v"), ERegistryException);
    EXPECT_THROW(reg.WriteInteger("v", 1), ERegistryException);
    EXPECT_THROW(reg.WriteString("v", "1"), ERegistryException);
    EXPECT_THROW(reg.DeleteValue("v"), ERegistryException);
  };
  expectAllThrow();
  // A failed OpenKey returns false without throwing and leaves no key open for the calls that
  // follow.
  EXPECT_FALSE(reg.OpenKey("missing", false));
  expectAllThrow();
  ASSERT_TRUE(reg.OpenKey("", false));
  EXPECT_EQ(reg.ReadInteger("v"), 1);
  reg.CloseKey();
  expectAllThrow();
}

TEST_F(RegistryClass, AFailedWriteThrowsAndLeavesTheFile) {
  SetRegistry(
      "REGEDIT4\n\n"
      "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
      "\"ScreenSaveUsePassword\"=dword:0\n");
  const std::string before = ReadText(regPath_);
  TRegistry reg;
  // The key is opened before the folder is blocked, so the failures below come from the writes and
  // not from opening it.
  ASSERT_TRUE(reg.OpenKey("Control Panel\\desktop", false));

  {
    FolderBlocked blocked(folder_);
    try {
      reg.WriteInteger("ScreenSaveUsePassword", 1);
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_STREQ(e.what(), "Failed to set data for 'ScreenSaveUsePassword'");
    }
    EXPECT_THROW(reg.WriteString("Other", "x"), ERegistryException);
    // DeleteValue reports the failed write by returning false, while the Write calls throw.
    // Opening a key that would have to be created returns false as well.
    EXPECT_FALSE(reg.DeleteValue("ScreenSaveUsePassword"));
    TRegistry creator;
    EXPECT_FALSE(creator.OpenKey("Software\\New", true));
  }

  EXPECT_EQ(ReadText(regPath_), before);
  // The key is still open after the failures, and it reads the old value from the file that is
  // back in place.
  EXPECT_EQ(reg.ReadInteger("ScreenSaveUsePassword"), 0);
}

TEST_F(RegistryClass, SeesAnotherProgramsChange) {
  SetRegistry(
      "REGEDIT4\n\n"
      "[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
      "\"ScreenSaveUsePassword\"=dword:00000000\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Control Panel\\desktop", false));
  EXPECT_EQ(reg.ReadInteger("ScreenSaveUsePassword"), 0);
  // The file is changed while the key is open, and its size stays the same because only one digit
  // differs. The next read has to look at the file again instead of using what was read before.
  OverwriteInPlace(regPath_, Crlf("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"
                                  "\"ScreenSaveUsePassword\"=dword:00000001\n"));
  EXPECT_EQ(reg.ReadInteger("ScreenSaveUsePassword"), 1);
}

}  // namespace
}  // namespace platform::storage
