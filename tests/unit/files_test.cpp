// Writing whole files (platform/base/files.h): through symbolic links, with the mode a file
// must have, and without leaving temporary files of ours behind.
#include "platform/base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/profile_test_support.h"

namespace platform {
namespace {

using std::string;
using Files = storage::test::TempFolder;

mode_t ModeOf(const string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool IsLink(const string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<string> Names(const string& folder) {
  std::vector<string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets a file's modification time `seconds` into the past.
void Age(const string& path, int seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(Files, ALinkStaysALinkAndItsFileIsReplaced) {
  ASSERT_TRUE(MakeDirectories(Path("dotfiles/deep")));
  ASSERT_TRUE(MakeDirectories(Path("app")));
  ASSERT_TRUE(ReplaceFileAtomically(Path("dotfiles/deep/cfg.ini"), "old"));
  ASSERT_EQ(::chmod(Path("dotfiles/deep/cfg.ini").c_str(), 0640), 0);
  struct Case {
    const char* name;
    string link;    // the path written
    string target;  // what it points at, as stored in the link
  } cases[] = {
      {"absolute", Path("app/abs.ini"), Path("dotfiles/deep/cfg.ini")},
      {"relative", Path("app/rel.ini"), "../dotfiles/deep/cfg.ini"},
      {"a link to a link", Path("app/twice.ini"), "rel.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
    ASSERT_TRUE(ReplaceFileAtomically(c.link, string("new by ") + c.name));
    EXPECT_TRUE(IsLink(c.link));
    EXPECT_EQ(ReadWholeFile(Path("dotfiles/deep/cfg.ini")), string("new by ") + c.name);
    EXPECT_EQ(ModeOf(Path("dotfiles/deep/cfg.ini")), 0640u);
    EXPECT_TRUE(std::filesystem::equivalent(FinalTarget(c.link).value_or(""),
                                            Path("dotfiles/deep/cfg.ini")));
  }
  EXPECT_EQ(Names(Path("dotfiles/deep")), std::vector<string>{"cfg.ini"});
  EXPECT_EQ(Names(Path("app")), (std::vector<string>{"abs.ini", "rel.ini", "twice.ini"}));

  // A link to a file not there yet creates it; a loop of links is refused.
  ASSERT_EQ(::symlink("../dotfiles/later.ini", Path("app/later.ini").c_str()), 0);
  ASSERT_TRUE(ReplaceFileAtomically(Path("app/later.ini"), "made"));
  EXPECT_TRUE(IsLink(Path("app/later.ini")));
  EXPECT_EQ(ReadWholeFile(Path("dotfiles/later.ini")), "made");
  ASSERT_EQ(::symlink("loop-b", Path("app/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", Path("app/loop-b").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(ReplaceFileAtomically(Path("app/loop-a"), "x"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(IsLink(Path("app/loop-a")));
}

TEST_F(Files, ANewFileTakesTheModeAskedForAndAnOldOneKeepsWhatItMay) {
  const mode_t oldMask = ::umask(022);
  const ReplaceOptions ownerOnly{.flush = true, .newFileMode = 0600, .keepMode = 07700};
  ASSERT_TRUE(ReplaceFileAtomically(Path("plain"), "x"));
  EXPECT_EQ(ModeOf(Path("plain")), 0644u);
  ASSERT_TRUE(ReplaceFileAtomically(Path("private"), "x", ownerOnly));
  EXPECT_EQ(ModeOf(Path("private")), 0600u);
  ASSERT_EQ(::chmod(Path("private").c_str(), 0664), 0);
  ASSERT_TRUE(ReplaceFileAtomically(Path("private"), "y", ownerOnly));
  EXPECT_EQ(ModeOf(Path("private")), 0600u);
  ASSERT_EQ(::chmod(Path("plain").c_str(), 0751), 0);
  ASSERT_TRUE(ReplaceFileAtomically(Path("plain"), "y"));
  EXPECT_EQ(ModeOf(Path("plain")), 0751u);
  ::umask(oldMask);
}

TEST_F(Files, StaleTemporaryFilesOfOursGoWhenTheFolderIsWrittenAndNothingElseDoes) {
  // Made the plain way: a replace would clean up the ones made before.
  const auto put = [&](const string& name, int age) {
    std::ofstream(Path(name)) << "left behind";
    Age(Path(name), age);
  };
  put(".cfg.ini.vista-new-Ab12Cd", 120);  // ours, killed two minutes ago
  put(".other.vista-new-000000", 3600);   // ours, for another file of the folder
  put(".cfg.ini.vista-new-Fresh1", 10);   // ours, but its writer may still be at work
  put(".cfg.ini.Ab12Cd", 3600);           // another program's, named as ours used to be
  put("cfg.ini.vista-new-Ab12Cd", 3600);  // not hidden: not ours
  put(".cfg.ini.vista-new-Ab12C", 3600);  // not six random characters: not ours
  put(".cfg.ini.vista-new-Ab1-Cd", 3600);
  ASSERT_TRUE(MakeDirectories(Path(".dir.vista-new-abcdef")));
  Age(Path(".dir.vista-new-abcdef"), 3600);
  ASSERT_EQ(::symlink("cfg.ini", Path(".link.vista-new-abcdef").c_str()), 0);
  Age(Path(".link.vista-new-abcdef"), 3600);

  // A writer that is alive holds its file, however old; the folder's next write removes the
  // stale ones and leaves it.
  {
    PendingFile live(Path("slow.ini"));
    ASSERT_TRUE(live.ok());
    std::vector<string> now = Names(dir_);
    auto it = std::find_if(now.begin(), now.end(),
                           [](const string& n) { return n.starts_with(".slow.ini.vista-new-"); });
    ASSERT_NE(it, now.end());
    const string liveName = *it;
    Age(Path(liveName), 3600);
    ASSERT_TRUE(ReplaceFileAtomically(Path("cfg.ini"), "[S]\r\n"));
    std::vector<string> kept = {".cfg.ini.Ab12Cd",
                                ".cfg.ini.vista-new-Ab12C",
                                ".cfg.ini.vista-new-Ab1-Cd",
                                ".cfg.ini.vista-new-Fresh1",
                                ".dir.vista-new-abcdef",
                                ".link.vista-new-abcdef",
                                liveName,
                                "cfg.ini",
                                "cfg.ini.vista-new-Ab12Cd"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(dir_), kept);
    ASSERT_TRUE(live.Write("slow"));
    ASSERT_TRUE(live.Commit(PendingFile::Replace::kReplace));
  }
  EXPECT_EQ(ReadWholeFile(Path("slow.ini")), "slow");

  // A file of ours that another user owns is theirs to clean up.
  if (::geteuid() == 0) {
    put(".x.vista-new-zzzzzz", 3600);
    ASSERT_EQ(::chown(Path(".x.vista-new-zzzzzz").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(ReplaceFileAtomically(Path("cfg.ini"), "[S]\r\n"));
    EXPECT_TRUE(PathExists(Path(".x.vista-new-zzzzzz")));
  }
}

TEST_F(Files, ReadsOnlyRegularFilesAndNeverWaits) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  errno = 0;
  EXPECT_EQ(ReadWholeFile(Path("fifo")), std::nullopt);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ReadWholeFile(dir_), std::nullopt);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ReadWholeFile("/dev/null"), std::nullopt);
  ASSERT_TRUE(ReplaceFileAtomically(Path("big"), string(100, 'x')));
  EXPECT_EQ(ReadWholeFile(Path("big"), 99), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(ReadWholeFile(Path("big"), 100), string(100, 'x'));
}

}  // namespace
}  // namespace platform
