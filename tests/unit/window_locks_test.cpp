// The lock files by which programs find the windows that a display shows where the window
// system cannot tell (a Wayland compositor): held while the window shows, let go by a killed
// holder, in the session's runtime folder.
#include "platform/backend/shared/window_locks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/files.h"

namespace shared = platform::shared;

class WindowLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vista_locks.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = platform::JoinPath(root_, "vistaloop");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string root_, folder_;
};

TEST_F(WindowLocks, AWindowIsFoundByClassAndTitleWhileItsLockIsHeld) {
  EXPECT_FALSE(shared::WindowLockHeld(folder_, "TForm1", "marovane"));  // no folder yet
  {
    shared::WindowLock lock;
    ASSERT_TRUE(lock.Take(folder_, "TForm1", "marovane"));
    EXPECT_TRUE(shared::WindowLockHeld(folder_, "TForm1", "marovane"));
    EXPECT_TRUE(shared::WindowLockHeld(folder_, "tform1", "MAROVANE"));  // without regard to case
    EXPECT_TRUE(shared::WindowLockHeld(folder_, "", "marovane"));        // empty: any
    EXPECT_TRUE(shared::WindowLockHeld(folder_, "TForm1", ""));
    EXPECT_TRUE(shared::WindowLockHeld(folder_, "", ""));
    EXPECT_FALSE(shared::WindowLockHeld(folder_, "TForm2", "marovane"));
    EXPECT_FALSE(shared::WindowLockHeld(folder_, "TForm1", "marovane2"));
    // A second taker (another display starting at the same moment) does not get it.
    shared::WindowLock second;
    EXPECT_FALSE(second.Take(folder_, "TFORM1", "Marovane"));
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  // Let go: the file stays, nobody holds it.
  EXPECT_FALSE(shared::WindowLockHeld(folder_, "TForm1", "marovane"));
  EXPECT_FALSE(shared::WindowLockHeld(folder_, "", ""));
  EXPECT_TRUE(platform::IsRegularFile(
      platform::JoinPath(folder_, shared::WindowLockName("TForm1", "marovane"))));
  // Names of any bytes make safe file names.
  EXPECT_EQ(shared::WindowLockName("A/b", "..\n"), "window-612f62-2e2e0a.lock");
}

TEST_F(WindowLocks, AKilledHolderLetsGo) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    shared::WindowLock lock;
    const char ok = lock.Take(folder_, "TForm1", "marovane") ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(ok, '1');
  EXPECT_TRUE(shared::WindowLockHeld(folder_, "TForm1", "marovane"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(shared::WindowLockHeld(folder_, "TForm1", "marovane"));
  shared::WindowLock next;
  EXPECT_TRUE(next.Take(folder_, "TForm1", "marovane"));
}

TEST_F(WindowLocks, TheFolderIsTheSessionsRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string before = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  EXPECT_EQ(shared::WindowLockFolder("/fallback"), folder_);
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(shared::WindowLockFolder("/fallback"), "/fallback");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(shared::WindowLockFolder("/fallback"), "/fallback");
  if (saved) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
}
