// Helpers shared by the profile and TIniFile tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/files.h"

namespace platform::storage::test {

using std::string;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    string pattern = (std::filesystem::temp_directory_path() / "profile_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  string Path(const string& name) const { return platform::JoinPath(dir_, name); }
  static string Bytes(const string& path) {
    return platform::ReadWholeFile(path).value_or("<missing>");
  }
  // Everything in the folder but `except` (to see that no temporary file is left behind).
  std::vector<string> Others(const string& except) const {
    std::vector<string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != except) names.push_back(e.path().filename());
    return names;
  }

  string dir_;
};

// Ways to make a replace of `file` fail. Root ignores folder modes, so each setup says whether
// it took effect here.
class WriteBlock {
 public:
  enum Kind { kReadOnlyFolder, kFileSizeLimit };
  WriteBlock(Kind kind, const string& folder) : kind_(kind), folder_(folder) {
    if (kind_ == kReadOnlyFolder) {
      ::chmod(folder_.c_str(), 0555);
      const string probe = platform::JoinPath(folder_, "probe");
      const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
      effective_ = fd < 0;
      if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
      }
    } else {
      // A new file may hold only a few bytes; writing more fails with EFBIG, for root too.
      ::getrlimit(RLIMIT_FSIZE, &oldLimit_);
      oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = oldLimit_;
      small.rlim_cur = 8;
      effective_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
  }
  ~WriteBlock() {
    if (kind_ == kReadOnlyFolder) {
      ::chmod(folder_.c_str(), 0755);
    } else {
      ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
      ::signal(SIGXFSZ, oldHandler_);
    }
  }
  bool effective() const { return effective_; }
  static const char* Name(Kind kind) {
    return kind == kReadOnlyFolder ? "read-only folder" : "file size limit";
  }

 private:
  Kind kind_;
  string folder_;
  bool effective_ = false;
  struct rlimit oldLimit_ {};
  sighandler_t oldHandler_ = SIG_DFL;
};

}  // namespace platform::storage::test
