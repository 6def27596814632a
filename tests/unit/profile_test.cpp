// storage::ProfileDocument (the reading and writing rules of INI files) and storage::ProfileFiles
// (the parsed files of the process, kept in step with the disk), on Linux paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/files.h"
#include "platform/storage/profile_files.h"
#include "tests/unit/profile_test_support.h"

namespace platform::storage {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// ----------------------------------------------------------------------------------------------
// Reading

TEST(ProfileDocument, ReadsByTheProfileRules) {
  // The order of these lines matters. The first two stand before a header and so belong to no
  // section, and "[Broken" stays inside [Names], which is why afterbroken is looked up there.
  // name1 appears three times: in its own line, as NAME1 in the same section, and in the later
  // [names]. Only the first of them may answer.
  const string text =
      "junk before any section\n"
      "early=never matches\n"
      "[Names]\n"
      "name1=val1\n"
      "name2=\"val2\"\n"
      "name3='val3'\n"
      "name4=\"unbalanced'\n"
      "  name5 =\t spaced value  \n"
      "name6=\"\"\n"
      "name7=\"\n"
      "name8 = \" inner blanks \" \n"
      "nokey\n"
      "; comment=1\n"
      "  ;indented=1\n"
      "name10=a=b\n"
      "NAME1=second of the same name\n"
      "[Broken\n"
      "afterbroken=1\n"
      "  [ Spaced Out ]  trailing=junk\n"
      "k=v\n"
      "[names]\n"
      "name1=in a duplicate section\n"
      "onlyindup=x\n"
      "[]\n"
      "emptyname=yes\n";
  const ProfileDocument doc = ProfileDocument::Parse(text);

  // An expected nullopt means that Get finds no such key. That differs from "", which is a key
  // that exists with an empty value, such as name6 or nokey.
  struct Case {
    const char* section;
    const char* key;
    optional<string> value;
  } cases[] = {
      {"Names", "name1", "val1"},
      {"nAmEs", "NaMe1", "val1"},       // names match without regard to case; the first key counts
      {" Names\t", " name1 ", "val1"},  // arguments are trimmed like the names in the file
      {"Names", "name2", "val2"},
      {"Names", "name3", "val3"},
      {"Names", "name4", "\"unbalanced'"},
      {"Names", "name5", "spaced value"},
      {"Names", "name6", ""},
      {"Names", "name7", "\""},
      {"Names", "name8", " inner blanks "},
      {"Names", "nokey", ""},  // a line without "=" is a key with an empty value
      {"Names", "; comment", nullopt},
      {"Names", ";indented", nullopt},
      {"Names", "name10", "a=b"},
      {"Names", "[Broken", nullopt},
      {"Names", "afterbroken", "1"},  // "[" without "]" opens no section
      {"Spaced Out", "k", "v"},
      {"Spaced Out", "trailing", nullopt},
      {"Names", "onlyindup", nullopt},  // only the first of duplicate sections counts
      {"", "emptyname", "yes"},
      {"", "early", nullopt},  // lines before the first section belong to none
      {"Missing", "name1", nullopt},
      {"Names", "missing", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.Get(c.section, c.key), c.value) << "[" << c.section << "] " << c.key;
  }
  EXPECT_TRUE(doc.HasSection("SPACED OUT"));
  EXPECT_FALSE(doc.HasSection("Broken"));
  // A repeated section is listed once, under its first spelling, so [names] adds nothing. "[]" is
  // a real section with an empty name and comes last, as in the file.
  EXPECT_EQ(doc.SectionNames(), (std::vector<string>{"Names", "Spaced Out", ""}));
  // The names come in file order with the file's spelling. NAME1 is left out as a repeat of name1,
  // and so are the comment lines and "[Broken". The indented name5 is listed without its blanks.
  EXPECT_EQ(doc.KeyNames("names"),
            (std::vector<string>{"name1", "name2", "name3", "name4", "name5", "name6", "name7",
                                 "name8", "nokey", "name10", "afterbroken"}));
}

TEST(ProfileDocument, SplitsLinesOnLfCrLfAndLoneCr) {
  // The four kinds of line end are mixed here: CR LF after the header, a lone CR after a=1, a lone
  // LF after b=2, and none after d=4. Serialize writes CR LF after each line, the last one too,
  // and keeps the empty line before d.
  const ProfileDocument doc = ProfileDocument::Parse("[S]\r\na=1\rb=2\nc=3\r\n\r\nd=4");
  EXPECT_EQ(doc.Get("S", "a"), "1");
  EXPECT_EQ(doc.Get("S", "b"), "2");
  EXPECT_EQ(doc.Get("S", "c"), "3");
  EXPECT_EQ(doc.Get("S", "d"), "4");
  EXPECT_EQ(doc.Serialize(), "[S]\r\na=1\r\nb=2\r\nc=3\r\n\r\nd=4\r\n");
  // An empty text holds no lines, while "\n" holds one empty line. The two must stay apart, or an
  // empty file would gain a line when it is written.
  EXPECT_EQ(ProfileDocument::Parse("").Serialize(), "");
  EXPECT_EQ(ProfileDocument::Parse("\n").Serialize(), "\r\n");
}

// ----------------------------------------------------------------------------------------------
// Writing

TEST(ProfileDocument, NewFileIsExactlyTheWrittenLines) {
  // A document built without Parse starts with no lines. The first Set therefore has to add the
  // header as well as the key, and the second section follows with no blank line between them.
  ProfileDocument doc;
  doc.Set("App", "key", "value");
  EXPECT_EQ(doc.Serialize(), "[App]\r\nkey=value\r\n");
  doc.Set("Other", "k", "v");
  EXPECT_EQ(doc.Serialize(), "[App]\r\nkey=value\r\n[Other]\r\nk=v\r\n");
}

TEST(ProfileDocument, WritesInPlaceAtSectionEndAndAtFileEnd) {
  // "y=2" has no line end, so a key added after it has to start a line of its own and not run on
  // from y's value.
  ProfileDocument doc = ProfileDocument::Parse(
      "; head\n"
      "[A]\n"
      "x=1\n"
      "Key = old value\n"
      "; note at the end of A\n"
      "\n"
      "\n"
      "[B]\n"
      "y=2");
  // The line "Key = old value" becomes "Key=new". The name keeps its spelling, but the blanks
  // around "=" are not kept on a rewritten line.
  doc.Set("a", "KEY", "new");  // replaced where it stands, keeping its spelling
  doc.Set("A", "z", "3");      // after A's last non-blank line, before the blank lines
  doc.Set("B", "w", "4");      // the last section: at the end of the file
  doc.Set("C", "k", "v");      // a new section at the end, no blank line before it
  doc.Set("A", "x", "one");
  EXPECT_EQ(doc.Serialize(),
            "; head\r\n"
            "[A]\r\n"
            "x=one\r\n"
            "Key=new\r\n"
            "; note at the end of A\r\n"
            "z=3\r\n"
            "\r\n"
            "\r\n"
            "[B]\r\n"
            "y=2\r\n"
            "w=4\r\n"
            "[C]\r\n"
            "k=v\r\n");
  // These lookups run after lines were inserted in the middle of the document. They would miss or
  // return a wrong line if the lookup did not follow the lines that moved.
  EXPECT_EQ(doc.Get("A", "key"), "new");
  EXPECT_EQ(doc.Get("A", "z"), "3");
  EXPECT_EQ(doc.Get("c", "K"), "v");
}

TEST(ProfileDocument, ALineBreakInAWrittenTextForgesNoLines) {
  ProfileDocument doc;
  // A written value ends at its first CR or LF, so only "C:\a" is stored. Without the cut, the
  // rest would be read back as a section [Options] with a key of its own.
  doc.Set("S", "k", "C:\\a\r\n[Options]\r\nSound=0");
  // Section and key names are cut by the same rule: "T\nU" becomes T and "j\rx" becomes j.
  doc.Set("T\nU", "j\rx", "1");
  EXPECT_EQ(doc.Serialize(), "[S]\r\nk=C:\\a\r\n[T]\r\nj=1\r\n");
  EXPECT_FALSE(doc.HasSection("Options"));
}

TEST(ProfileDocument, NewKeyInAnEmptySectionFollowsItsHeader) {
  // The header is this section's last non-blank line, so the new key goes directly below it and
  // the blank line stays in front of [Next].
  ProfileDocument doc = ProfileDocument::Parse("[Empty]\r\n\r\n[Next]\r\na=1\r\n");
  doc.Set("Empty", "k", "v");
  EXPECT_EQ(doc.Serialize(), "[Empty]\r\nk=v\r\n\r\n[Next]\r\na=1\r\n");
}

TEST(ProfileDocument, FirstOfDuplicatesIsWrittenAndErasingRevealsTheNext) {
  // There are two levels of duplicates here: k twice in the first [S], and a second section [s]
  // with its own k. Writing K changes the first k of the first section and leaves the other two
  // lines alone.
  ProfileDocument doc = ProfileDocument::Parse("[S]\nk=1\nk=2\n[s]\nk=3\nextra=4\n");
  doc.Set("S", "K", "9");
  EXPECT_EQ(doc.Serialize(), "[S]\r\nk=9\r\nk=2\r\n[s]\r\nk=3\r\nextra=4\r\n");

  // Each erase takes away one line. The first removes k=9 and uncovers k=2, the second removes
  // k=2. The third returns false although [s] still holds k=3, because that section stays hidden
  // while the first [S] header exists.
  EXPECT_TRUE(doc.EraseKey("s", "k"));
  EXPECT_EQ(doc.Get("S", "k"), "2");
  EXPECT_TRUE(doc.EraseKey("S", "k"));
  EXPECT_EQ(doc.Get("S", "k"), nullopt);
  EXPECT_FALSE(doc.EraseKey("S", "k"));
  EXPECT_FALSE(doc.EraseKey("Nowhere", "k"));

  // Only the first [S] goes, with its lines. [s] is then the first of its name, so its k=3 and
  // extra=4 become readable.
  EXPECT_TRUE(doc.EraseSection("S"));
  EXPECT_EQ(doc.Get("S", "k"), "3");
  EXPECT_EQ(doc.Get("S", "extra"), "4");
  EXPECT_EQ(doc.Serialize(), "[s]\r\nk=3\r\nextra=4\r\n");
  EXPECT_TRUE(doc.EraseSection("S"));
  EXPECT_FALSE(doc.EraseSection("S"));
  EXPECT_EQ(doc.Serialize(), "");
  // Erasing the last section leaves an empty document that can still be written. The new section
  // takes the spelling given now, not that of the erased [s].
  doc.Set("S", "k", "again");
  EXPECT_EQ(doc.Serialize(), "[S]\r\nk=again\r\n");
}

// Many keys: the index grows, keeps the first of each name and follows inserts and erases.
TEST(ProfileDocument, ManyKeysStayFindable) {
  ProfileDocument doc;
  // The names are written as "Name", rewritten as "name" and looked up as "NAME", so each later
  // step depends on matching without regard to case. A rewrite that missed would add a second key
  // and spoil the count below.
  for (int i = 1; i <= 3000; ++i) doc.Set("List", "Name" + std::to_string(i), "Null");
  for (int i = 1; i <= 3000; i += 7)
    doc.Set("LIST", "name" + std::to_string(i), "v" + std::to_string(i));
  for (int i = 2; i <= 3000; i += 5) ASSERT_TRUE(doc.EraseKey("list", "Name" + std::to_string(i)));
  for (int i = 1; i <= 3000; ++i) {
    const string key = "NAME" + std::to_string(i);
    // Numbers 1, 8, 15 and so on were rewritten, and 2, 7, 12 and so on were erased. Some were
    // both: for 22, 21 is a multiple of 7 and 20 a multiple of 5. The erase came later, so nullopt
    // has to be set last.
    optional<string> expected = (i - 1) % 7 == 0 ? "v" + std::to_string(i) : "Null";
    if ((i - 2) % 5 == 0) expected = nullopt;
    ASSERT_EQ(doc.Get("List", key), expected) << key;
  }
  EXPECT_EQ(doc.KeyNames("List").front(), "Name1");
  // The erased numbers run from 2 to 2997 in steps of 5, which makes 600 of the 3000.
  EXPECT_EQ(doc.KeyNames("List").size(), 3000u - 600u);
  // A long run of rewrites of one key must not make the file grow.
  for (int i = 0; i < 20000; ++i) doc.Set("List", "Name1", std::to_string(i));
  // The last pass of the loop writes 19999, so an older value here would mean that a lookup still
  // found an earlier state of the line.
  EXPECT_EQ(doc.Get("List", "Name1"), "19999");
  // Parsing the written text and writing it again must give the same bytes, which shows that the
  // edits left nothing that reads differently after a reload.
  EXPECT_EQ(ProfileDocument::Parse(doc.Serialize()).Serialize(), doc.Serialize());
}

// ----------------------------------------------------------------------------------------------
// Malformed files: read by the rules, and whatever was not understood survives a write.

std::vector<string> SplitLines(const string& text) {
  // The expected lines are split here without ProfileDocument, so that a mistake in its own
  // splitting cannot hide in both sides of the comparison. "a\r\n\nb" gives "a", "" and "b".
  std::vector<string> lines;
  string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      // CR LF is one line end. Without skipping the LF, "a\r\n" would give an extra empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  // A last line without a line end still counts, but a text that ends in one adds no empty line:
  // "k=1\n" gives a single line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

string JoinCrLf(const std::vector<string>& lines) {
  // Each line gets its CR LF, the last one included, which is the form that Serialize writes.
  string out;
  for (const string& line : lines) out += line + "\r\n";
  return out;
}

TEST(ProfileDocument, MalformedInputIsReadByTheRulesAndKeptOnWrite) {
  // The fixed seed gives the same junk on each run, so a failure can be repeated. The bytes cover
  // the whole range from 0 to 255 and may include line ends, brackets and NULs.
  std::mt19937 random(1234);
  string junk;
  for (int i = 0; i < 20000; ++i) junk += char(random() % 256);
  // The length is given because the literal starts with a NUL, and a string built from the bare
  // pointer would be empty.
  junk += string("\0\0[\0]\0", 7);

  // This is 1048576 bytes. The string also has to outlive the cases below, since one of them keeps
  // its c_str() as the key.
  const string bigValue(1 << 20, 'x');
  struct Case {
    const char* name;
    string text;
    const char* section;
    const char* key;
    optional<string> value;
  } cases[] = {
      {"binary junk, then a section", junk + "\n[S]\nk=1\n", "S", "k", "1"},
      {"a 1 MB value", "[S]\nbig=" + bigValue + "\nk=1\n", "S", "big", bigValue},
      {"a 1 MB line without =", "[S]\n" + bigValue + "\nk=1\n", "S", bigValue.c_str(), ""},
      {"NUL bytes in a value", string("[S]\nv=a\0b\nk=1\n", 14), "S", "v", string("a\0b", 3)},
      {"key without =", "[S]\nflag\nk=1\n", "S", "flag", ""},
      {"duplicate sections", "[S]\nk=1\n[T]\n[S]\nk=2\nonly2=3\n", "S", "only2", nullopt},
      {"only a header", "[S]", "S", "k", nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileDocument doc = ProfileDocument::Parse(c.text);
    EXPECT_EQ(doc.Get(c.section, c.key), c.value);
    // Writing one key changes that line and nothing else.
    doc.Set("S", "k", "2");
    std::vector<string> expected = SplitLines(c.text);
    bool replaced = false;
    for (string& line : expected) {
      // Only the first k=1 is changed. This holds for the duplicate sections too, where the first
      // [S] is the one that gets written.
      if (!replaced && line == "k=1") {
        line = "k=2";
        replaced = true;
      }
    }
    // The case with only a header has no k=1 line to replace. Set then adds the key, and the
    // expected line goes directly under [S].
    if (!replaced) {
      const auto header = std::find(expected.begin(), expected.end(), "[S]");
      ASSERT_NE(header, expected.end());
      expected.insert(header + 1, "k=2");
    }
    EXPECT_EQ(doc.Serialize(), JoinCrLf(expected));
    EXPECT_EQ(doc.Get("S", "k"), "2");
  }
}

// ----------------------------------------------------------------------------------------------
// ProfileFiles

using ProfileFileCache = test::TempFolder;
using test::WriteBlock;

TEST_F(ProfileFileCache, MissingOrNonRegularFilesLoadAsNothing) {
  ProfileFiles cache;
  EXPECT_EQ(cache.Load(Path("none.ini")), nullptr);
  EXPECT_EQ(cache.Load(dir_), nullptr);
  // Opening a FIFO for reading normally waits until a writer appears, and none ever does here. A
  // plain open in Load would hang the test.
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  EXPECT_EQ(cache.Load(Path("fifo.ini")), nullptr);  // and does not block
}

TEST_F(ProfileFileCache, UpdateCreatesStoresAndLoadsTheFile) {
  ProfileFiles cache;
  const string file = Path("app.ini");
  // The file does not exist yet, so the callback starts from an empty document and the update
  // creates the file.
  ASSERT_TRUE(cache.Update(file, [](ProfileDocument& d) { d.Set("App", "key", "value"); }));
  EXPECT_EQ(Bytes(file), "[App]\r\nkey=value\r\n");

  auto first = cache.Load(file);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Get("app", "KEY"), "value");
  // The test still holds the first document, so its address cannot have been reused. Equal
  // pointers therefore mean the same parsed object.
  EXPECT_EQ(cache.Load(file).get(), first.get()) << "an unchanged file is not parsed again";

  // A holder of the old document keeps what it saw; the cache moves on.
  ASSERT_TRUE(cache.Update(file, [](ProfileDocument& d) { d.Set("App", "key", "second"); }));
  EXPECT_EQ(first->Get("App", "key"), "value");
  EXPECT_EQ(cache.Load(file)->Get("App", "key"), "second");

  ProfileDocument other = ProfileDocument::Parse("[X]\ny=1\n");
  // Store replaces the whole content instead of merging: [App] is gone afterwards, and the next
  // Load answers from the new text.
  ASSERT_TRUE(cache.Store(file, other));
  EXPECT_EQ(Bytes(file), "[X]\r\ny=1\r\n");
  EXPECT_EQ(cache.Load(file)->Get("X", "y"), "1");
  EXPECT_EQ(Others("app.ini"), std::vector<string>{});
}

TEST_F(ProfileFileCache, ChangesByAnotherProgramAreSeenAtTheNextRead) {
  ProfileFiles cache;
  const string file = Path("shared.ini");
  ASSERT_TRUE(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "k", "ours"); }));
  ASSERT_EQ(cache.Load(file)->Get("S", "k"), "ours");

  // Rewritten in place with another size.
  { std::ofstream(file, std::ios::trunc) << "[S]\nk=theirs\n"; }
  EXPECT_EQ(cache.Load(file)->Get("S", "k"), "theirs");

  // Rewritten in place with the same size, then given a later time stamp.
  { std::ofstream(file, std::ios::trunc) << "[S]\nk=THEIRS\n"; }
  // The first entry is the access time, which is left alone. The second moves the modification
  // time five seconds ahead, so the stamp differs from the one seen before even though the size is
  // the same.
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_EQ(cache.Load(file)->Get("S", "k"), "THEIRS");

  // Replaced by rename, as a careful editor does.
  ASSERT_TRUE(ReplaceFileAtomically(file, "[S]\nk=renamed\n"));
  EXPECT_EQ(cache.Load(file)->Get("S", "k"), "renamed");

  // Our next write starts from their file, not from what we had.
  { std::ofstream(file, std::ios::trunc) << "; their comment\n[S]\nk=1\n"; }
  // The comment and k=1 written by the other program survive and j is added to them. Starting from
  // the cached document would have brought back k=renamed.
  ASSERT_TRUE(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "j", "2"); }));
  EXPECT_EQ(Bytes(file), "; their comment\r\n[S]\r\nk=1\r\nj=2\r\n");

  // Once the file is gone, Load must answer nullptr and not the document it last parsed.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(cache.Load(file), nullptr);
}

TEST_F(ProfileFileCache, AFileBehindLinksIsSeenWhereverItChanges) {
  ProfileFiles cache;
  ASSERT_TRUE(MakeDirectories(Path("app")));
  ASSERT_TRUE(MakeDirectories(Path("dotfiles")));
  ASSERT_TRUE(MakeDirectories(Path("other")));
  ASSERT_TRUE(ReplaceFileAtomically(Path("dotfiles/real.ini"), "[S]\nk=1\n"));
  ASSERT_TRUE(ReplaceFileAtomically(Path("other/real.ini"), "[S]\nk=other\n"));
  // A relative link is resolved from the folder that holds it. The chain is app/cfg.ini to
  // dotfiles/hop.ini to dotfiles/real.ini, so the content lies in another folder than the path
  // that is loaded.
  ASSERT_EQ(::symlink("../dotfiles/real.ini", Path("dotfiles/hop.ini").c_str()), 0);
  ASSERT_EQ(::symlink("../dotfiles/hop.ini", Path("app/cfg.ini").c_str()), 0);
  const string file = Path("app/cfg.ini");
  const auto settled = [&](const char* expected) {
    // Once the time stamps are old enough to tell changes apart, and twice: the second read is
    // the one that trusts the change reports from then on.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(cache.Load(file)->Get("S", "k"), expected);
  };
  settled("1");
  // Nothing in the folder app changes here. A cache that looked only at the folder of the given
  // path would go on answering 1.
  ASSERT_TRUE(ReplaceFileAtomically(Path("dotfiles/real.ini"), "[S]\nk=2\n"));
  settled("2");
  // Our own write goes to the file at the end of the links, which stay.
  ASSERT_TRUE(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "k", "3"); }));
  // Had the write replaced a link instead of its target, real.ini would still hold k=2.
  EXPECT_EQ(Bytes(Path("dotfiles/real.ini")), "[S]\r\nk=3\r\n");
  settled("3");
  // The link in the middle now points elsewhere.
  ASSERT_EQ(::unlink(Path("dotfiles/hop.ini").c_str()), 0);
  // The old real.ini and app/cfg.ini are both untouched. Only the middle link differs, so each
  // step of the chain has to be noticed, not just its two ends.
  ASSERT_EQ(::symlink("../other/real.ini", Path("dotfiles/hop.ini").c_str()), 0);
  settled("other");
  { std::ofstream(Path("other/real.ini"), std::ios::trunc) << "[S]\nk=OTHER\n"; }
  settled("OTHER");
}

TEST_F(ProfileFileCache, KeepsOnlyAHandfulOfFilesAndStaysCorrect) {
  // Ten files take turns in the same order in a cache built with 3, so most reads and writes find
  // no kept entry and have to go back to the disk.
  ProfileFiles cache(3);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) {
      const string file = Path("f" + std::to_string(i) + ".ini");
      ASSERT_TRUE(cache.Update(
          file, [&](ProfileDocument& d) { d.Set("S", "round", std::to_string(round)); }));
    }
  }
  // The last round wrote 2 into each file. A 0 or 1 here would mean that an outdated entry had
  // come back.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(cache.Load(Path("f" + std::to_string(i) + ".ini"))->Get("S", "round"), "2");
}

TEST_F(ProfileFileCache, FailedWritesLeaveTheFileAsItWas) {
  ProfileFiles cache;
  const string file = Path("keep.ini");
  // The text uses bare LF on purpose. A rewrite would turn the line ends into CR LF, so even one
  // with the same keys would show in the comparison of bytes.
  const string original = "; keep me\n[S]\nk=1\n";
  // Counts the kinds of block that took effect. The check after the loop needs at least one, so
  // that the test cannot pass with each kind skipped.
  int blocked = 0;
  for (WriteBlock::Kind kind : {WriteBlock::kReadOnlyFolder, WriteBlock::kFileSizeLimit}) {
    SCOPED_TRACE(WriteBlock::Name(kind));
    ASSERT_TRUE(ReplaceFileAtomically(file, original));
    ASSERT_EQ(cache.Load(file)->Get("S", "k"), "1");
    {
      WriteBlock block(kind, dir_);
      // Leaving the scope through continue still runs the destructor, which puts the folder mode
      // or the size limit back.
      if (!block.effective()) continue;
      ++blocked;
      // errno is cleared first, so a nonzero value afterwards comes from the failed update and not
      // from an earlier call.
      errno = 0;
      EXPECT_FALSE(
          cache.Update(file, [](ProfileDocument& d) { d.Set("S", "k", "a longer value"); }));
      EXPECT_NE(errno, 0);
      EXPECT_FALSE(cache.Store(file, ProfileDocument::Parse("[S]\nk=another long value\n")));
    }
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Others("keep.ini"), std::vector<string>{}) << "no temporary file left";
    EXPECT_EQ(cache.Load(file)->Get("S", "k"), "1") << "the cache still tells the file";
  }
  EXPECT_GT(blocked, 0);

  // A parent that is a regular file, and a folder in the file's place.
  EXPECT_FALSE(
      cache.Update(JoinPath(file, "x.ini"), [](ProfileDocument& d) { d.Set("S", "k", "v"); }));
  ASSERT_TRUE(MakeDirectories(Path("folder.ini")));
  // The folder must neither be replaced by a file nor be removed to make room for one.
  EXPECT_FALSE(cache.Update(Path("folder.ini"), [](ProfileDocument& d) { d.Set("S", "k", "v"); }));
  EXPECT_TRUE(IsDirectory(Path("folder.ini")));
  EXPECT_EQ(Bytes(file), original);
}

TEST_F(ProfileFileCache, AFileThatCannotBeReadIsNeverOverwritten) {
  ProfileFiles cache;
  const string file = Path("huge.ini");
  {
    std::ofstream out(file);
    out << "[S]\nk=1\n";
    // Seeking past the end before writing leaves a hole that takes up hardly any disk space. The
    // file ends up kMaxFileSize + 4 bytes long: the offset of one byte past the limit plus the
    // three bytes of "end".
    out.seekp(std::streamoff(ProfileFiles::kMaxFileSize) + 1);
    out << "end";
  }
  const auto sizeBefore = std::filesystem::file_size(file);
  EXPECT_EQ(cache.Load(file), nullptr);
  // Load answers nullptr here just as it does for an absent file. Update has to tell the two
  // apart, or it would start from an empty document and replace the large file with a few bytes.
  EXPECT_FALSE(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "k", "2"); }));
  EXPECT_EQ(std::filesystem::file_size(file), sizeBefore);
}

TEST_F(ProfileFileCache, AWriteNeverMakesAFileItsReaderRefuses) {
  ProfileFiles cache;
  const string file = Path("full.ini");
  // Exactly as large as the reader takes: one more byte would be too much.
  const string head = "[S]\r\nk=";
  // The head and the final CR LF are taken off the filler, so the sum is exactly kMaxFileSize.
  const string text = head + string(ProfileFiles::kMaxFileSize - head.size() - 2, 'x') + "\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(file, text));
  ASSERT_NE(cache.Load(file), nullptr);
  errno = 0;
  // The new line "j=1" with its CR LF adds five bytes, which is enough to pass the limit.
  EXPECT_FALSE(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "j", "1"); }));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(cache.Store(file, ProfileDocument::Parse(text + "j=1\r\n")));
  EXPECT_EQ(Bytes(file), text);
  EXPECT_EQ(Others("full.ini"), std::vector<string>{});
  // A change that keeps it within the limit is written.
  EXPECT_TRUE(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "k", "short"); }));
  EXPECT_EQ(Bytes(file), "[S]\r\nk=short\r\n");
}

TEST_F(ProfileFileCache, AProgramOrOtherBinaryIsReadButNeverWrittenOver) {
  // The text starts with a line end so that [S] begins a line of its own after any leading bytes.
  // That is what lets k=1 be read even from the binary cases.
  const string sections = "\n[S]\nk=1\n";
  // The flag is the answer expected from IsProfileText, Update and Store alike. Strings with NUL
  // bytes carry explicit lengths, because they would otherwise end at the first NUL. Junk after an
  // opening line of text does not prevent writing, while the binary starts do.
  struct Case {
    const char* kind;
    string bytes;
    bool writable;
  } cases[] = {
      {"a program", string("\x7f\x45LF\x02\x01\x01\0\0\0", 10) + sections, false},
      {"a script", "#!/bin/sh\nexec true\n" + sections, false},
      {"a picture", string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + sections, false},
      {"UTF-16 text", string("\xff\xfe[\0S\0]\0", 8) + sections, false},
      {"text", "; mine" + sections, true},
      {"text with junk after its start",
       "; a longer comment\r\n" + string("\0\x01\xff", 3) + sections, true},
      {"an empty file", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The path is the same for each case, so a new cache keeps an earlier case's document from
    // answering for this one.
    ProfileFiles cache;
    const string file = Path("target");
    ASSERT_TRUE(ReplaceFileAtomically(file, c.bytes));
    EXPECT_EQ(IsProfileText(c.bytes), c.writable);
    ASSERT_NE(cache.Load(file), nullptr) << "read by the rules like any file";
    errno = 0;
    EXPECT_EQ(cache.Update(file, [](ProfileDocument& d) { d.Set("S", "k", "2"); }), c.writable);
    EXPECT_EQ(cache.Store(file, ProfileDocument::Parse("[S]\nk=3\n")), c.writable);
    if (!c.writable) {
      // Store ran last, so this is the reason it gave for refusing.
      EXPECT_EQ(errno, EILSEQ);
      EXPECT_EQ(Bytes(file), c.bytes);
    }
  }
}

TEST_F(ProfileFileCache, ModifyWithoutAChangeWritesNothing) {
  ProfileFiles cache;
  const string file = Path("none.ini");
  // The callback returns whether it changed anything. EraseKey finds nothing and returns false, so
  // Modify skips the write and still reports success, and the absent file is not created.
  EXPECT_TRUE(cache.Modify(file, [](ProfileDocument& d) { return d.EraseKey("S", "k"); }));
  EXPECT_FALSE(PathExists(file));
  { std::ofstream(file) << "[S]\nk=1\n"; }
  EXPECT_TRUE(cache.Modify(file, [](ProfileDocument& d) { return d.EraseKey("S", "other"); }));
  // The bare LF line ends are still there, which shows that the file was not written again.
  EXPECT_EQ(Bytes(file), "[S]\nk=1\n");
  EXPECT_TRUE(cache.Modify(file, [](ProfileDocument& d) { return d.EraseKey("S", "k"); }));
  EXPECT_EQ(Bytes(file), "[S]\r\n");
}

}  // namespace
}  // namespace platform::storage
