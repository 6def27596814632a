// The file routines the installer stands on: directory searches, folder creation and copies
// that leave no partial file.
#include "platform/win32/findfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/base/files.h"
#include "platform/forms/streams.h"

namespace {

using Strings = std::vector<std::string>;

// Checks directory searches, copies and folder creation by their Windows paths against what then
// lies in the machine's folder on Linux. Each test starts with a Data folder on drive C that holds
// three files and a folder, Sub.jpg, named like a picture. Write and Folder work on the Linux
// side, by paths relative to the machine folder, while Find goes through the Win32 calls, so a
// test can set up on one side and look from the other.
class FileRoutines : public FreshMachine {
 protected:
  void SetUp() override {
    // The base opens the machine and sets the folder that Linux() joins to, so it has to run
    // before the first Write.
    FreshMachine::SetUp();
    M();
    Write("drive_c/Data/Sea.JPG", "sea");
    Write("drive_c/Data/hill.bmp", "hill!");
    Write("drive_c/Data/notes.txt", "");
    ASSERT_TRUE(platform::MakeDirectories(Linux("drive_c/Data/Sub.jpg")));
  }
  void Write(const std::string& relative, const std::string& data) {
    ASSERT_TRUE(platform::MakeDirectories(platform::DirName(Linux(relative))));
    ASSERT_TRUE(platform::ReplaceFileAtomically(Linux(relative), data));
  }
  // The names a search reports, with "/" after folders; empty when it finds nothing.
  Strings Find(const std::string& pattern) {
    Strings names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first match, so it is recorded before FindNextFileA
    // overwrites data.
    do {
      names.push_back(std::string(data.cFileName) +
                      ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    } while (FindNextFileA(h, &data));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  Strings Folder(const std::string& relative) {
    Strings names;
    for (const auto& e : std::filesystem::directory_iterator(Linux(relative)))
      names.push_back(e.path().filename().string());
    // The iterator's order is unspecified. Sorted by byte, capitals come before small letters,
    // which the expected lists rely on.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Find does not sort, so the expected lists also fix the order of a search: Sub.jpg before
// hill.bmp, capitals having the lower codes. The entries . and .. are not reported for a *
// pattern.
TEST_F(FileRoutines, SearchesMatchAsWindowsDoes) {
  struct Case {
    const char* pattern;
    Strings found;
  } cases[] = {
      {"C:\\DATA\\sea.jpg", {"Sea.JPG"}},  // spelled as on disk
      {"C:\\data\\SUB.JPG", {"Sub.jpg/"}},
      {"C:\\Data\\*.jpg", {"Sea.JPG", "Sub.jpg/"}},
      {"C:\\Data\\*", {"Sea.JPG", "Sub.jpg/", "hill.bmp", "notes.txt"}},
      {"C:\\Data\\*.*", {"Sea.JPG", "Sub.jpg/", "hill.bmp", "notes.txt"}},
      {"C:\\Data\\h?ll.*", {"hill.bmp"}},
      {"C:/Data/../Data/hill.bmp", {"hill.bmp"}},
      {"C:\\Data\\", {}},
      {"C:\\Data\\..", {}},
      {"C:\\Data\\gone.bmp", {}},
      {"C:\\Data\\*.wav", {}},
      {"Q:\\Data\\hill.bmp", {}},
      {"\\\\server\\share\\hill.bmp", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Find(c.pattern), c.found);
  }
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\Data\\hill.bmp", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The five bytes of "hill!" from SetUp; Find does not pass the size on.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_FALSE(FindNextFileA(h, &data));
  FindClose(h);
  EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

// Names on disk are UTF-8, while callers see one byte a character: C3 A9 on disk is E9 in a
// pattern or a result.
TEST_F(FileRoutines, NamesAreListedFoundAndCopiedInTheCodePage) {
  Write("drive_c/Fotos/Strand caf\xC3\xA9.jpg", "beach");  // UTF-8 names, as on Linux
  Write("drive_c/Fotos/\xE6\x97\xA5\xE6\x9C\xAC.jpg", "cjk");
  Write("drive_c/Fotos/M\xC3\xBCnchen.jpg", "city");
  // Listed in the code page, the name it cannot hold left out.
  EXPECT_EQ(Find("C:\\Fotos\\*.jpg"), (Strings{"M\xFCnchen.jpg", "Strand caf\xE9.jpg"}));
  EXPECT_EQ(Find("C:\\Fotos\\strand CAF\xE9.JPG"), Strings{"Strand caf\xE9.jpg"});
  EXPECT_EQ(Find("C:\\Fotos\\m?nchen.jpg"), Strings{"M\xFCnchen.jpg"});  // one character
  platform::forms::CopyFileToNew("C:\\Fotos\\Strand caf\xE9.jpg", "C:\\Data\\caf\xE9.jpg");
  // Sorted, the folder is Sea.JPG, Sub.jpg, then the copy, whose name went back from E9 to C3 A9.
  EXPECT_EQ(Folder("drive_c/Data")[2], "caf\xC3\xA9.jpg");
}

TEST_F(FileRoutines, ACopyIsWholeKeepsTheModeAndReplacesNothing) {
  std::string big(3 << 20, '\0');
  // The i / 4096 term makes neighbouring 4096-byte blocks differ: byte 0 is 0, byte 4096 is 28672
  // + 1, which is 1 in a char. A block written in its neighbour's place would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  Write("drive_c/Data/big.bin", big);
  ASSERT_EQ(::chmod(Linux("drive_c/Data/big.bin").c_str(), 0755), 0);
  platform::forms::CopyFileToNew("C:\\Data\\big.bin", "C:\\Out.bin");
  EXPECT_EQ(platform::ReadWholeFile(Linux("drive_c/Out.bin")), big);
  struct stat st {};
  ASSERT_EQ(::stat(Linux("drive_c/Out.bin").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // An existing target is never replaced; a missing source or folder is named in the error.
  EXPECT_THROW(platform::forms::CopyFileToNew("C:\\Data\\hill.bmp", "C:\\out.BIN"), EFCreateError);
  // out.BIN names the existing Out.bin, since case does not count in a Windows path; its content
  // must have survived the refused copy.
  EXPECT_EQ(platform::ReadWholeFile(Linux("drive_c/Out.bin")), big);
  try {
    platform::forms::CopyFileToNew("C:\\Data\\gone.bmp", "C:\\x.bmp");
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_STREQ(e.what(), "Cannot open file \"C:\\Data\\gone.bmp\": No such file or directory.");
  }
  EXPECT_THROW(platform::forms::CopyFileToNew("C:\\Data\\hill.bmp", "C:\\NoFolder\\x.bmp"),
               EFCreateError);
  EXPECT_THROW(platform::forms::CopyFileToNew("C:\\Data\\Sub.jpg", "C:\\x.bmp"), EFOpenError);
  // Opening a pipe for reading normally waits for a writer, so a copy that did not refuse it could
  // hang the test.
  ASSERT_EQ(::mkfifo(Linux("drive_c/Data/pipe.bmp").c_str(), 0644), 0);
  EXPECT_THROW(platform::forms::CopyFileToNew("C:\\Data\\pipe.bmp", "C:\\x.bmp"), EFOpenError);
  // The failed copies left neither an x.bmp nor a partial file on the drive.
  EXPECT_EQ(Folder("drive_c"), (Strings{"Data", "Out.bin", "WINDOWS"}));
}

TEST_F(FileRoutines, MkDirMakesOneLevelAndSaysWhyNot) {
  MkDir("C:\\Media\\");
  EXPECT_TRUE(platform::IsDirectory(Linux("drive_c/Media")));
  try {
    // Deep does not exist, so this would take two levels. The message repeats the path as given,
    // closing backslash included.
    MkDir("C:\\Deep\\Media\\");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot create the folder C:\\Deep\\Media\\: No such file or directory.");
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
  EXPECT_THROW(MkDir("C:\\Media"), EInOutError);  // exists
}

}  // namespace
