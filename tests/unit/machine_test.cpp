/*
 * Exercises a Windows-like machine kept in a Linux folder, from the defaults it starts with to the
 * Win32 calls answered out of it. A test typically writes machine.ini or puts files under drive_c,
 * then reads the result through M(), which gives the facts and the path mapping both ways. The
 * Win32 and config calls take no machine argument, so what they return depends on the machine the
 * fixture has current. The last test needs no machine, as it only takes strings apart.
 */
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "common/config.h"
#include "fresh_machine.h"
#include "platform/base/codepage.h"
#include "platform/win32/win32.h"

namespace {

// The parent folders are made first because an ofstream creates a file but never its directory.
// Nothing here reports a failure; it would show up in the checks of the calling test.
void Touch(const std::string& path) {
  platform::MakeDirectories(platform::DirName(path));
  std::ofstream(path) << "x";
}

using MachineFolder = FreshMachine;

TEST_F(MachineFolder, NewFolderGetsItsDefaults) {
  M();
  for (const char* file : {"machine.ini", "user.reg", "drive_c/WINDOWS/SYSTEM/MPR.DLL",
                           "drive_c/WINDOWS/SYSTEM/PASSWORD.CPL"})
    EXPECT_TRUE(platform::IsRegularFile(Linux(file))) << file;
  const auto& f = M().Facts();
  EXPECT_EQ(f.windowsDir, "C:\\WINDOWS");
  EXPECT_EQ(f.systemDir, "C:\\WINDOWS\\SYSTEM");
  // In Win32's numbering 1 is VER_PLATFORM_WIN32_WINDOWS, the Windows 95 family, and 2 is NT.
  EXPECT_EQ(f.platformId, 1);
  EXPECT_EQ(f.screenWidth, 1024);
  EXPECT_EQ(f.screenHeight, 768);
  EXPECT_EQ(f.drawMs, 2);
  // Ten hours in milliseconds: 10 * 60 * 60 * 1000.
  EXPECT_EQ(f.timeOfDayMs, 36000000);
}

TEST_F(MachineFolder, AnExistingFolderIsNotRefilled) {
  // The deletion is asserted because a file that had never been there would let the final check
  // pass without proving anything.
  ASSERT_EQ(::unlink(Linux("drive_c/WINDOWS/SYSTEM/MPR.DLL").c_str()), 0);
  Reopen();
  EXPECT_FALSE(platform::PathExists(Linux("drive_c/WINDOWS/SYSTEM/MPR.DLL")));
}

TEST_F(MachineFolder, FactsTakeAnnotatedValuesAndDefaults) {
  // The value of WindowsDir ends before the blanks and the ";" that follow it, so a note may share
  // the line.
  WriteMachineIni(
      "[Machine]\r\nWindowsDir=D:\\WINNT  ; the NT folder\r\nPlatform=2\r\n"
      "[Screen]\r\nWidth=abc\r\nHeight=600\r\n[Drives]\r\nD=other\r\n");
  const auto& f = M().Facts();
  EXPECT_EQ(f.windowsDir, "D:\\WINNT");
  EXPECT_EQ(f.platformId, 2);
  // "abc" is no number, so the width takes its default rather than 0. The height beside it is
  // still read: one bad value does not spoil its section.
  EXPECT_EQ(f.screenWidth, 1024);
  EXPECT_EQ(f.screenHeight, 600);
  ASSERT_EQ(f.drives.size(), 3u);  // C and Z by default, D as given
}

TEST_F(MachineFolder, WindowsPathsMapOntoTheDrives) {
  M();
  // Created in mixed case so that the lookups below must return the spelling on disk, not the one
  // asked for. In the case with two leading "..", both are dropped at the drive's root and "." is
  // skipped, which leaves pics and sea.jpg to be matched.
  Touch(Linux("drive_c/Pics/Sea.JPG"));
  const std::string c = Linux("drive_c");
  struct Case {
    const char* windows;
    std::string linux_path;
  } cases[] = {
      {"C:\\Pics\\Sea.JPG", c + "/Pics/Sea.JPG"},
      {"c:\\pics\\sea.jpg", c + "/Pics/Sea.JPG"},             // case-insensitive per component
      {"C:/PICS/sea.jpg", c + "/Pics/Sea.JPG"},               // both separators
      {"C:\\pics\\new\\File.txt", c + "/Pics/new/File.txt"},  // the missing rest as given
      {"C:\\..\\..\\pics\\.\\sea.jpg", c + "/Pics/Sea.JPG"},  // ".." held at the root
      {"C:\\windows\\..\\pics\\\\sea.jpg", c + "/Pics/Sea.JPG"},
      {"C:", c},
      {"z:\\etc\\hostname", "/etc/hostname"},
  };
  for (const auto& k : cases) {
    auto got = M().ToLinuxPath(k.windows);
    ASSERT_TRUE(got) << k.windows;
    EXPECT_EQ(*got, k.linux_path) << k.windows;
  }
  // No result at all, rather than a guess, for a drive letter the machine lacks, a network share
  // and an empty path.
  EXPECT_FALSE(M().ToLinuxPath("Q:\\nowhere"));
  EXPECT_FALSE(M().ToLinuxPath("\\\\server\\share\\x"));
  EXPECT_FALSE(M().ToLinuxPath(""));
}

TEST_F(MachineFolder, LinuxPathsMapBackToTheClosestDrive) {
  M();
  Touch(Linux("drive_c/WINDOWS/vistaloop.scr"));
  EXPECT_EQ(M().ToWindowsPath(Linux("drive_c/WINDOWS/vistaloop.scr")),
            "C:\\WINDOWS\\vistaloop.scr");
  // A drive's root is written with its backslash, though "C:" without one is accepted in the other
  // direction.
  EXPECT_EQ(M().ToWindowsPath(Linux("drive_c")), "C:\\");
  // Z stands for the Linux root and so could name files under drive_c too; it is used only where
  // no closer drive holds the path.
  EXPECT_EQ(M().ToWindowsPath("/usr/share/doc"), "Z:\\usr\\share\\doc");
  // This test creates no folder "a", so the ".." has to be resolved in the text and not by asking
  // the file system.
  EXPECT_EQ(M().ToWindowsPath(Linux("drive_c/a/../b")), "C:\\b");
  // A round trip keeps the file.
  auto back = M().ToLinuxPath(M().ToWindowsPath(Linux("drive_c/WINDOWS/vistaloop.scr")));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Linux("drive_c/WINDOWS/vistaloop.scr"));
}

TEST_F(MachineFolder, PathsCrossBetweenTheCodePageAndUtf8Names) {
  M();
  Touch(Linux("drive_c/Urlaub/M\xC3\xBCnchen.jpg"));  // as a Linux desktop names it
  const std::string c = Linux("drive_c");
  // Windows paths are code page 1252; the files they name have UTF-8 names.
  EXPECT_EQ(M().ToLinuxPath("C:\\urlaub\\m\xFCnchen.jpg"), c + "/Urlaub/M\xC3\xBCnchen.jpg");
  EXPECT_EQ(M().ToLinuxPath("C:\\Fotos\\caf\xE9 \x80.bmp"),
            c + "/Fotos/caf\xC3\xA9 \xE2\x82\xAC.bmp");  // not there: spelled as given
  // Back, a back end's Windows path keeps the Linux spelling; the platform takes it into the
  // code page whole, or not at all.
  const std::string spelled = M().ToWindowsPath(c + "/Urlaub/M\xC3\xBCnchen.jpg");
  EXPECT_EQ(spelled, "C:\\Urlaub\\M\xC3\xBCnchen.jpg");
  EXPECT_EQ(platform::ExactAnsiFromUtf8(spelled), "C:\\Urlaub\\M\xFCnchen.jpg");
  EXPECT_EQ(M().ToLinuxPath(*platform::ExactAnsiFromUtf8(spelled)),
            c + "/Urlaub/M\xC3\xBCnchen.jpg");
  struct Case {
    const char* utf8;
    const char* shown;  // with "?" for what the code page cannot hold
  } cannot[] = {
      {"C:\\\xE6\x97\xA5\xE6\x9C\xAC.jpg", "C:\\??.jpg"},  // CJK
      {"C:\\caf\xE9.jpg", "C:\\caf?.jpg"},                 // Latin-1 bytes, not UTF-8
      {"C:\\\xC5\x81\xC3\xB3"
       "d\xC5\xBA.jpg",
       "C:\\?\xF3"
       "d?.jpg"},  // Polish: some fit
  };
  for (const Case& k : cannot) {
    SCOPED_TRACE(k.shown);
    EXPECT_FALSE(platform::ExactAnsiFromUtf8(k.utf8));
    EXPECT_EQ(platform::ShownAnsiFromUtf8(k.utf8), k.shown);
  }
  // Every byte of the code page crosses and comes back.
  std::string all;
  // NUL is left out. The range does include bytes such as 0x81 and 0x8D, to which code page 1252
  // assigns no character, so these must survive the round trip as well.
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_EQ(platform::ExactAnsiFromUtf8(platform::Utf8FromAnsi(all)), all);
}

TEST_F(MachineFolder, DirectoryCallsFollowTheBufferConvention) {
  M();
  char buf[32];
  // The filler makes it visible whether a call wrote to the buffer, and keeps the text of an
  // earlier call from passing for a new result.
  std::memset(buf, '#', sizeof buf);
  // On success the length comes back without the NUL: "C:\WINDOWS" has 10 characters.
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(GetSystemDirectoryA(buf, 10), 18u);  // the size needed, with its NUL
  EXPECT_EQ(buf[0], '#');                        // and the buffer untouched
  // The tightest fit: 17 characters and the NUL fill the 18 bytes, so the call succeeds and now
  // returns the length alone.
  EXPECT_EQ(GetSystemDirectoryA(buf, 18), 17u);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");
}

TEST_F(MachineFolder, NoWindowsDirectoryMakesTheCallFail) {
  // A key that is present but blank counts as an empty directory and does not bring back the
  // default.
  WriteMachineIni("[Machine]\r\nWindowsDir=\r\n");
  char buf[200] = "c:\\windows";
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 0u);
  // The fallback is in lower case, unlike the machine's default "C:\WINDOWS", so the comparison
  // tells the two apart.
  EXPECT_EQ(config::WindowsDir(), "c:\\windows");
}

TEST_F(MachineFolder, AWindowsDirectoryTooLongForTheBufferFallsBack) {
  // 199 characters and the NUL fill the 200 of the buffer; one more does not fit.
  const std::string fits = "C:\\" + std::string(196, 'w');
  WriteMachineIni("[Machine]\r\nWindowsDir=" + fits + "\r\n");
  EXPECT_EQ(config::WindowsDir(), fits);
  WriteMachineIni("[Machine]\r\nWindowsDir=" + fits + "w\r\n");
  EXPECT_EQ(config::WindowsDir(), "c:\\windows");
}

TEST_F(MachineFolder, VersionReportsThePlatformFamily) {
  // 7 is no platform Win32 defines; it must come through unchanged, because the number is passed
  // on without being checked.
  for (int platformId : {0, 1, 2, 7}) {
    WriteMachineIni("[Machine]\r\nPlatform=" + std::to_string(platformId) + "\r\n");
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(platformId));
    // The caller states the size of its struct beforehand, and a size that does not match makes
    // the call fail.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
  }
}

// Loading takes two things: a file at exactly the path given, and a built-in library behind it.
// The cases below remove one or the other.
TEST_F(MachineFolder, SystemLibrariesLoadWhileTheirFilesExist) {
  M();
  HMODULE mpr = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\MPR.DLL");
  ASSERT_NE(mpr, 0u);
  EXPECT_NE(GetProcAddress(mpr, "PwdChangePasswordA"), nullptr);
  // Exports are looked up in the one library the handle stands for, so a name it does not have
  // gives null.
  EXPECT_EQ(GetProcAddress(mpr, "VerifyScreenSavePwd"), nullptr);
  EXPECT_TRUE(FreeLibrary(mpr));
  // The first call gave up the only reference, so the handle is no longer valid.
  EXPECT_FALSE(FreeLibrary(mpr));
  EXPECT_NE(LoadLibraryA("c:\\windows\\system\\password.cpl"), 0u);
  EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\MPR.DLL"), 0u);  // not where it lies
  Touch(Linux("drive_c/WINDOWS/SYSTEM/OTHER.DLL"));
  EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\SYSTEM\\OTHER.DLL"), 0u);  // nothing built in
  ASSERT_EQ(::unlink(Linux("drive_c/WINDOWS/SYSTEM/MPR.DLL").c_str()), 0);
  // This very path loaded at the start of the test; only the file has gone since.
  EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\SYSTEM\\MPR.DLL"), 0u);
}

TEST_F(MachineFolder, CursorCounterAndScreensaverSwitch) {
  M();
  // ShowCursor returns the counter after the change. The expected -1 relies on the counter
  // standing at 0 when the test begins.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  // Set to the opposite of the expected answer, so that a call which leaves it unwritten is
  // noticed.
  BOOL previous = TRUE;
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
  EXPECT_FALSE(previous);
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0));
  EXPECT_TRUE(previous);
}

// The base name is the last path component cut at its first dot, not its last: "Beach.Days.scr"
// gives "Beach", and ".hidden" gives nothing. Dots in the directories do not count.
TEST(ConfigPlace, ProgramBaseNameAndConfigPath) {
  struct Case {
    const char* exe;
    const char* base;
  } cases[] = {{"C:\\WINDOWS\\vistaloop.scr", "vistaloop"},
               {"C:\\WINDOWS\\Beach.Days.scr", "Beach"},
               {"C:\\WINDOWS\\plain", "plain"},
               {"Z:\\opt\\dir.with.dots\\saver", "saver"},
               {"C:\\WINDOWS\\.hidden", ""}};
  for (const auto& k : cases) EXPECT_EQ(config::ProgramBaseName(k.exe), k.base) << k.exe;
  EXPECT_EQ(config::ConfigPath("C:\\WINNT", "C:\\WINNT\\my.saver.scr"), "C:\\WINNT\\my.ini");
  EXPECT_EQ(config::ConfigPath("C:\\", "x.scr"), "C:\\\\x.ini");  // one "\" added, as designed
  EXPECT_EQ(config::SlotKey(1), "Name1");
  EXPECT_EQ(config::SlotKey(500), "Name500");
}

}  // namespace
