// TIniFile and the private-profile pair on a machine of the test's own.
#include "platform/forms/inifiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/files.h"
#include "platform/machine/machine.h"
#include "platform/win32/profile_api.h"
#include "tests/unit/fresh_machine.h"
#include "tests/unit/profile_test_support.h"

namespace {

using platform::Machine;
using platform::storage::test::WriteBlock;
using std::nullopt;
using std::optional;
using std::string;

// The whole text must be a number: an optional sign, then decimal digits, or hexadecimal ones
// after 0x or $. Blanks are not trimmed here, and a leading zero does not mean octal. Decimal
// values must fit 32 bits signed, but hexadecimal ones are taken as a 32-bit pattern, so $FFFFFFFF
// is -1 while 2147483648 is refused.
TEST(ParseIntegerText, FollowsTheReadIntegerRule) {
  const struct {
    const char* text;
    optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"-5", -5},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", nullopt},
      {"-2147483649", nullopt},
      {"99999999999999999999", nullopt},
      {"0x2", 2},
      {"0X1f", 31},
      {"$2", 2},
      {"$ff", 255},
      {"-$10", -16},
      {"-0x10", -16},
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"$000000001", 1},  // leading zeros do not count against the 8 digits
      {"$100000000", nullopt},
      {"0x", nullopt},
      {"$", nullopt},
      {"-0x", nullopt},
      {"0xg", nullopt},
      {"x1", nullopt},
      {"", nullopt},
      {"-", nullopt},
      {"+", nullopt},
      {"abc", nullopt},
      {"12abc", nullopt},
      {" 12", nullopt},
      {"12 ", nullopt},
      {"1.5", nullopt},
      {"--1", nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::forms::ParseIntegerText(c.text), c.value) << c.text;
}

// Gives each test a Windows directory that exists on disk, known by both of its names. WinPath
// makes the path handed to the code under test, LinuxPath the path of the same file for Put and
// Bytes, which go around the profile code so that the exact bytes can be set and compared.
class IniFileTest : public FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    Machine& machine = M();
    // Taken from the machine's facts, so the tests hold wherever the machine says its Windows
    // directory is.
    windowsDir_ = machine.Facts().windowsDir;
    optional<string> folder = machine.ToLinuxPath(windowsDir_);
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(platform::MakeDirectories(*folder));
    linuxWindowsDir_ = *folder;
  }
  // A file that cannot be read gives a marker text, so a comparison fails with a readable message
  // and a missing file is not mistaken for an empty one.
  static string Bytes(const string& path) {
    return platform::ReadWholeFile(path).value_or("<missing>");
  }
  string WinPath(const string& name) const { return windowsDir_ + "\\" + name; }
  string LinuxPath(const string& name) const { return platform::JoinPath(linuxWindowsDir_, name); }
  // In no particular order; callers look at the names one by one.
  std::vector<string> WindowsDirEntries() const {
    std::vector<string> names;
    for (const auto& e : std::filesystem::directory_iterator(linuxWindowsDir_))
      names.push_back(e.path().filename());
    return names;
  }
  // A failed ASSERT returns from this helper only; the test that called it runs on, already marked
  // as failed.
  void Put(const string& name, const string& text) const {
    ASSERT_TRUE(platform::ReplaceFileAtomically(LinuxPath(name), text));
  }

  string windowsDir_;
  string linuxWindowsDir_;
};

// Sections and keys match whatever their case, blanks around key and value are dropped, and one
// pair of quotes around a value is removed. A key that is there but empty gives an empty text; the
// default is for a key, section or file that is missing.
TEST_F(IniFileTest, ReadsTextByTheProfileRules) {
  Put("cfg.ini",
      "[Names]\r\nname1=val1\r\nname2=\"val2\"\r\n  spaced  =  a b  \r\nempty=\r\n"
      "[Long]\r\nv=" +
          string(5000, 'a') + "b\r\n");
  const TIniFile ini(WinPath("cfg.ini"));
  EXPECT_EQ(ini.FileName(), WinPath("cfg.ini"));
  EXPECT_EQ(ini.ReadString("Names", "NaMe1", "d"), "val1");
  EXPECT_EQ(ini.ReadString("names", "name2", "d"), "val2");
  EXPECT_EQ(ini.ReadString("Names", "spaced", "d"), "a b");
  EXPECT_EQ(ini.ReadString("Names", "empty", "d"), "");
  EXPECT_EQ(ini.ReadString("Names", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nothing", "name1", "dflt"), "dflt");
  EXPECT_EQ(TIniFile(WinPath("absent.ini")).ReadString("Names", "name1", "dflt"), "dflt");
  // The default comes back as given: the slot readers' " " reads as " ".
  EXPECT_EQ(ini.ReadString("Names", "missing", "x  \t"), "x  \t");
  EXPECT_EQ(ini.ReadString("Names", "missing", " "), " ");
  // The value is 5001 characters long; a read gives the first 1023, so the closing b is lost.
  EXPECT_EQ(ini.ReadString("Long", "v", ""), string(1023, 'a'));
  // A bare file name lies in the Windows directory.
  EXPECT_EQ(TIniFile("cfg.ini").ReadString("Names", "name1", "d"), "val1");
}

TEST_F(IniFileTest, ReadsIntegersAndBooleans) {
  Put("cfg.ini",
      "[Options]\nColor=0x2\nPicdis=$2\nTime=0x\nHeight=-5\nWidth=+7\nBig=2147483648\n"
      "AllOnes=$FFFFFFFF\nSound=abc\nEmpty=\nSpaced= 12 \nSeq=2\nStatus=0\nQuoted=\"3\"\n");
  // The lines above end in a bare LF, which reads as well as CR LF.
  const TIniFile ini(WinPath("cfg.ini"));
  const struct {
    const char* key;
    int value;  // with -1 as the default
  } cases[] = {
      {"Color", 2}, {"Picdis", 2},   {"Time", -1},  {"Height", -5},  {"Width", 7},
      {"Big", -1},  {"AllOnes", -1}, {"Sound", -1}, {"Empty", -1},   {"Spaced", 12},
      {"Seq", 2},   {"Status", 0},   {"Quoted", 3}, {"Missing", -1},
  };
  // " 12 " reads as 12 although ParseIntegerText refuses blanks, because the profile rules trim
  // the value first; the quotes around 3 go the same way.
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("Options", c.key, -1), c.value) << c.key;
  // -1 was also the default in the table, so another default tells the two apart: AllOnes really
  // holds -1, while Sound falls back to 5.
  EXPECT_EQ(ini.ReadInteger("Options", "AllOnes", 5), -1);
  EXPECT_EQ(ini.ReadInteger("Options", "Sound", 5), 5);

  EXPECT_TRUE(ini.ReadBool("Options", "Sound", true));  // not an integer: the default
  EXPECT_FALSE(ini.ReadBool("Options", "Sound", false));
  EXPECT_TRUE(ini.ReadBool("Options", "Seq", false));  // any non-zero integer
  EXPECT_FALSE(ini.ReadBool("Options", "Status", true));
  EXPECT_TRUE(ini.ReadBool("Options", "Missing", true));
  EXPECT_FALSE(ini.ReadBool("Options", "Missing", false));
}

// The count returned leaves out the closing NUL. For a list it includes the NUL after each name,
// but not the extra one that ends the list.
TEST_F(IniFileTest, GetPrivateProfileStringFillsTheCallersBuffer) {
  // [a] is the same section as [A] to a search, and the first one wins: hidden appears in no list
  // below, nor is the section listed twice.
  Put("cfg.ini", "[A]\r\nkey=value\r\nk2=v\r\n[B]\r\n[a]\r\nhidden=1\r\n");
  const string file = WinPath("cfg.ini");
  char buf[64];
  // Filled with a visible character, so that a NUL found later must have been written by the call.
  std::memset(buf, '#', sizeof buf);
  // Room for 4 characters holds "val" and the NUL, so 3 is returned.
  EXPECT_EQ(GetPrivateProfileStringA("A", "key", "d", buf, 4, file.c_str()), 3u);
  EXPECT_EQ(string(buf, 4), string("val\0", 4));
  EXPECT_EQ(GetPrivateProfileStringA("A", "key", "d", buf, 1, file.c_str()), 0u);
  EXPECT_EQ(buf[0], '\0');
  // With no room or no buffer nothing can be stored, not even the NUL, and the count is 0.
  EXPECT_EQ(GetPrivateProfileStringA("A", "key", "d", buf, 0, file.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileStringA("A", "key", "d", nullptr, 10, file.c_str()), 0u);
  // A null default counts as an empty one.
  EXPECT_EQ(GetPrivateProfileStringA("A", "none", nullptr, buf, 64, file.c_str()), 0u);
  EXPECT_EQ(buf[0], '\0');

  // Lists: each name and a closing NUL; cut to size - 2 when they do not fit.
  EXPECT_EQ(GetPrivateProfileStringA("a", nullptr, "d", buf, 64, file.c_str()), 7u);
  EXPECT_EQ(string(buf, 8), string("key\0k2\0\0", 8));
  // A null section asks for the names of the sections: A, NUL, B, NUL make 4.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "d", buf, 64, file.c_str()), 4u);
  EXPECT_EQ(string(buf, 5), string("A\0B\0\0", 5));
  // The full list needs 8 bytes. With 7, the first 5 characters, "key", NUL and "k", are kept and
  // two NULs close the list.
  EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, "d", buf, 7, file.c_str()), 5u);
  EXPECT_EQ(string(buf, 7), string("key\0k\0\0", 7));
  // A section that is missing gives an empty list, two NULs; the default plays no part.
  EXPECT_EQ(GetPrivateProfileStringA("Missing", nullptr, "d", buf, 64, file.c_str()), 0u);
  EXPECT_EQ(string(buf, 2), string("\0\0", 2));
}

TEST_F(IniFileTest, WritesCreateTheFileAndFollowTheProfileRules) {
  TIniFile ini(WinPath("new.ini"));
  ini.WriteString("App", "key", "value");
  EXPECT_EQ(Bytes(LinuxPath("new.ini")), "[App]\r\nkey=value\r\n");

  // The settings dialog creating its file (the lists shortened), then its OK.
  TIniFile cfg("vistaloop.ini");
  // Booleans are stored as 0 and 1. Keys and sections appear in the file in the order they were
  // first written, which the expected text depends on.
  for (const char* key : {"Sound", "Status", "Repeat"}) cfg.WriteBool("Options", key, false);
  cfg.WriteInteger("Options", "Time", 2);
  cfg.WriteInteger("Options", "Color", 4);
  cfg.WriteInteger("Options", "Picdis", 4);
  cfg.WriteInteger("Options", "Height", 25);
  cfg.WriteInteger("Options", "Width", 25);
  for (const char* list : {"JpegConfig", "WavConfig"})
    for (int n = 1; n <= 3; ++n) cfg.WriteString(list, "Name" + std::to_string(n), "Null");
  const string created =
      "[Options]\r\nSound=0\r\nStatus=0\r\nRepeat=0\r\nTime=2\r\nColor=4\r\nPicdis=4\r\n"
      "Height=25\r\nWidth=25\r\n"
      "[JpegConfig]\r\nName1=Null\r\nName2=Null\r\nName3=Null\r\n"
      "[WavConfig]\r\nName1=Null\r\nName2=Null\r\nName3=Null\r\n";
  EXPECT_EQ(Bytes(LinuxPath("vistaloop.ini")), created);

  // A key that exists is changed where it stands; Seq is new and goes to the end of its section,
  // before [JpegConfig].
  cfg.WriteBool("Options", "Sound", true);
  cfg.WriteBool("Options", "Seq", true);
  cfg.WriteInteger("Options", "Time", 120);
  cfg.WriteInteger("Options", "Height", -300);
  // Found whatever its case, and the file keeps its own spelling: the line stays Name2 under
  // [JpegConfig].
  cfg.WriteString("jpegconfig", "name2", "C:\\Pictures\\a.jpg");
  EXPECT_EQ(Bytes(LinuxPath("vistaloop.ini")),
            "[Options]\r\nSound=1\r\nStatus=0\r\nRepeat=0\r\nTime=120\r\nColor=4\r\nPicdis=4\r\n"
            "Height=-300\r\nWidth=25\r\nSeq=1\r\n"
            "[JpegConfig]\r\nName1=Null\r\nName2=C:\\Pictures\\a.jpg\r\nName3=Null\r\n"
            "[WavConfig]\r\nName1=Null\r\nName2=Null\r\nName3=Null\r\n");
  EXPECT_EQ(cfg.ReadString("JpegConfig", "Name2", " "), "C:\\Pictures\\a.jpg");
  EXPECT_EQ(cfg.ReadInteger("Options", "Height", -1), -300);
}

TEST_F(IniFileTest, AWriteKeepsWhatItDoesNotUnderstand) {
  // The length is given because the text holds a NUL, at which a plain literal would end.
  const string junk = string("\x01\xff\0 binary\tjunk", 15);
  Put("odd.ini", "first line\n; a comment\n" + junk +
                     "\n[S]\nk=1\n  # not a comment = but a key\n"
                     "[broken\n\n[T]\nflag\n");
  TIniFile ini(WinPath("odd.ini"));
  // A write keeps lines it cannot parse byte for byte, but gives each line a CR LF ending, also
  // those it did not change.
  ini.WriteString("S", "k", "2");
  ini.WriteString("T", "new", "3");
  // "[broken" has no closing bracket, so it opens no section and stays in [S] as a plain line.
  EXPECT_EQ(Bytes(LinuxPath("odd.ini")),
            "first line\r\n; a comment\r\n" + junk +
                "\r\n[S]\r\nk=2\r\n"
                "  # not a comment = but a key\r\n[broken\r\n\r\n[T]\r\nflag\r\nnew=3\r\n");
  EXPECT_EQ(ini.ReadString("S", "# not a comment", "d"), "but a key");
  // A key without an equals sign exists with an empty value, so the default is not used.
  EXPECT_EQ(ini.ReadString("T", "flag", "d"), "");
}

TEST_F(IniFileTest, NullValueErasesTheKeyAndNullKeyTheSection) {
  Put("cfg.ini", "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n");
  const string file = WinPath("cfg.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("a", "K", nullptr, file.c_str()));
  EXPECT_EQ(Bytes(LinuxPath("cfg.ini")), "[A]\r\nj=2\r\n[B]\r\nk=3\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Bytes(LinuxPath("cfg.ini")), "[A]\r\nj=2\r\n");
  // Erasing what is not there succeeds, here the section just removed, and below a key of a file
  // that does not exist, which must not be created by it.
  EXPECT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("A", "gone", nullptr, WinPath("absent.ini").c_str()));
  EXPECT_FALSE(platform::PathExists(LinuxPath("absent.ini")));
  // Without a section there is no place for the key, so the call fails.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", file.c_str()));
}

// A write that cannot be completed must leave the old file whole, with no half-written one beside
// it.
TEST_F(IniFileTest, AFailedWriteThrowsAndLeavesTheFileAsItWas) {
  const string original = "; keep\r\n[Options]\r\nSound=1\r\n";
  Put("cfg.ini", original);
  TIniFile ini(WinPath("cfg.ini"));
  // Counts the kinds of block that took hold, so that a run in which each was skipped fails
  // instead of passing without a check.
  int blocked = 0;
  for (WriteBlock::Kind kind : {WriteBlock::kReadOnlyFolder, WriteBlock::kFileSizeLimit}) {
    SCOPED_TRACE(WriteBlock::Name(kind));
    WriteBlock block(kind, linuxWindowsDir_);
    if (!block.effective()) continue;  // root writes into read-only folders
    ++blocked;
    try {
      ini.WriteString("Options", "Sound", "a value longer than the limit");
      ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
      EXPECT_STREQ(e.what(), ("Unable to write to " + WinPath("cfg.ini")).c_str());
    }
    EXPECT_THROW(ini.WriteBool("Options", "Seq", true), EIniFileException);
  }
  EXPECT_GT(blocked, 0);
  EXPECT_EQ(Bytes(LinuxPath("cfg.ini")), original);
  // Temporary files have names beginning with a dot, and nothing else in this directory does.
  for (const string& name : WindowsDirEntries()) EXPECT_NE(name[0], '.') << "temporary left";
  // The text that could not be written must not be remembered either: the read gives the file's 1,
  // not the default 7.
  EXPECT_EQ(ini.ReadInteger("Options", "Sound", 7), 1);

  // A path on no drive, and a folder that is a file.
  for (const string& name : {string("Q:\\nowhere.ini"), WinPath("cfg.ini\\inner.ini")}) {
    try {
      TIniFile(name).WriteInteger("Options", "Time", 2);
      ADD_FAILURE() << "no exception for " << name;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(string(e.what()), "Unable to write to " + name);
    }
    // Reading from the same impossible paths does not throw; it gives the default, as for a
    // missing file.
    EXPECT_EQ(TIniFile(name).ReadInteger("Options", "Time", -1), -1);
  }
  EXPECT_EQ(Bytes(LinuxPath("cfg.ini")), original);
}

// The installer's configuration pass on a file a person has edited: the same writes kept and
// made at once give the file that making them one by one gives.
TEST_F(IniFileTest, WritesKeptForOneUpdateGiveTheFileOfWritesMadeOneByOne) {
  // The file has what an edited one may have: a comment at the top, blanks around an equals sign,
  // LF endings, and a Name2 already set, which is to be changed in place among the new names.
  const string original =
      "; my settings\n[Options]\nSound = 0 ; off\nColor=2\n\n[JpegConfig]\nName2=C:\\x.jpg\n"
      "[Other]\nkeep=me\n";
  // Takes the common base class, so the very same calls run against the class that writes at once
  // and the one that waits.
  const auto pass = [](TCustomIniFile& ini) {
    for (const char* section : {"JpegConfig", "WavConfig"})
      for (int n = 1; n <= 500; ++n) ini.WriteString(section, "Name" + std::to_string(n), "Null");
    ini.WriteBool("Options", "Sound", true);
    ini.WriteInteger("Options", "Color", 4);
    ini.WriteString("Options", "Abend Key", "215");
    ini.WriteString("New Section", "key", "value");
    ini.WriteString("Options", "Color", "3");  // written twice: the last one counts
  };
  Put("one-by-one.ini", original);
  TIniFile oneByOne(WinPath("one-by-one.ini"));
  pass(oneByOne);

  Put("kept.ini", original);
  TMemIniFile kept(WinPath("kept.ini"));
  pass(kept);
  EXPECT_EQ(Bytes(LinuxPath("kept.ini")), original) << "nothing written before UpdateFile";
  // Its reads see its own writes, and the file for the rest.
  EXPECT_EQ(kept.ReadInteger("Options", "Color", -1), 3);
  EXPECT_EQ(kept.ReadString("Other", "keep", ""), "me");
  EXPECT_EQ(kept.ReadString("New Section", "key", ""), "value");
  kept.UpdateFile();
  EXPECT_EQ(Bytes(LinuxPath("kept.ini")), Bytes(LinuxPath("one-by-one.ini")));
  kept.UpdateFile();  // nothing more to write
  EXPECT_EQ(Bytes(LinuxPath("kept.ini")), Bytes(LinuxPath("one-by-one.ini")));

  // Made on the file as it is at UpdateFile: what another program wrote meanwhile stays.
  TMemIniFile late(WinPath("kept.ini"));
  late.WriteString("Options", "Time", "2");
  TIniFile(WinPath("kept.ini")).WriteString("Other", "theirs", "1");
  late.UpdateFile();
  TIniFile check(WinPath("kept.ini"));
  EXPECT_EQ(check.ReadString("Other", "theirs", ""), "1");
  EXPECT_EQ(check.ReadString("Options", "Time", ""), "2");

  // Without UpdateFile nothing is written.
  const string now = Bytes(LinuxPath("kept.ini"));
  { TMemIniFile(WinPath("kept.ini")).WriteString("Options", "Time", "8"); }
  // The object is gone by now, and its kept write with it: destroying it does not save.
  EXPECT_EQ(Bytes(LinuxPath("kept.ini")), now);
}

// A failed UpdateFile can be repeated on the same object once the obstacle is gone, without making
// the writes again.
TEST_F(IniFileTest, AFailedUpdateThrowsLeavesTheFileAndKeepsTheWrites) {
  const string original = "; keep\r\n[Options]\r\nSound=1\r\n";
  Put("cfg.ini", original);
  TMemIniFile ini(WinPath("cfg.ini"));
  for (int n = 1; n <= 50; ++n) ini.WriteString("JpegConfig", "Name" + std::to_string(n), "Null");
  {
    WriteBlock block(WriteBlock::kFileSizeLimit, linuxWindowsDir_);
    // Asserted rather than skipped, since this is the one kind of block here; a read-only folder
    // would not stop root.
    ASSERT_TRUE(block.effective());
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
      EXPECT_STREQ(e.what(), ("Unable to write to " + WinPath("cfg.ini")).c_str());
    }
  }
  EXPECT_EQ(Bytes(LinuxPath("cfg.ini")), original);
  for (const string& name : WindowsDirEntries()) EXPECT_NE(name[0], '.') << "temporary left";
  // The block ended with its scope, so this second try gets through with the 50 writes still kept.
  ini.UpdateFile();
  // Read through another object, so the value comes from the file and not from the writes ini
  // keeps.
  EXPECT_EQ(TIniFile(WinPath("cfg.ini")).ReadString("JpegConfig", "Name50", ""), "Null");

  TMemIniFile nowhere("Q:\\nowhere.ini");
  // Keeping a write does not touch the disk, so the impossible path is reported at UpdateFile and
  // not here.
  nowhere.WriteString("Options", "Time", "2");
  EXPECT_THROW(nowhere.UpdateFile(), EIniFileException);
}

// One object stays open while the file is rewritten in place, replaced and removed behind its
// back; a read must not answer from what an earlier read or write saw.
TEST_F(IniFileTest, AnotherProgramsChangeIsSeenAtTheNextRead) {
  TIniFile ini(WinPath("cfg.ini"));
  ini.WriteString("JpegConfig", "Name1", "Null");
  ASSERT_EQ(ini.ReadString("JpegConfig", "Name1", " "), "Null");
  { std::ofstream(LinuxPath("cfg.ini"), std::ios::trunc) << "[JpegConfig]\nName1=C:\\x.jpg\n"; }
  EXPECT_EQ(ini.ReadString("JpegConfig", "Name1", " "), "C:\\x.jpg");
  // This time the file is replaced as a whole and the key is gone from it, so the old value may
  // not linger.
  ASSERT_TRUE(platform::ReplaceFileAtomically(LinuxPath("cfg.ini"), "[JpegConfig]\n"));
  EXPECT_EQ(ini.ReadString("JpegConfig", "Name1", "gone"), "gone");
  // With the file removed, a read gives the default, as if it had never been there.
  ASSERT_TRUE(std::filesystem::remove(LinuxPath("cfg.ini")));
  EXPECT_EQ(ini.ReadString("JpegConfig", "Name1", "gone"), "gone");
}

}  // namespace
