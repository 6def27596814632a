// The data folders an installed program searches: the install prefix first, then the XDG
// folders, each once, relative entries left out; and the default machine folder.
#include "platform/base/install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace {

// Sets an environment variable for one test, restoring the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataDirs, FollowTheXdgVariablesInOrderEachOnce) {
  struct Case {
    const char* dataHome;
    const char* dataDirs;
    const char* home;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "/home/me", {"/home/me/.local/share", "/usr/local/share", "/usr/share"}},
      {"", "", "/home/me", {"/home/me/.local/share", "/usr/local/share", "/usr/share"}},
      {"/data/me", "/opt/share:/usr/share", "/home/me", {"/data/me", "/opt/share", "/usr/share"}},
      // The system's data folder comes last even when the list leaves it out.
      {nullptr, "/opt/share", "/home/me", {"/home/me/.local/share", "/opt/share", "/usr/share"}},
      // Relative entries are invalid and dropped; a repeated folder is searched once.
      {"rel", "/usr/share::share:/usr/share:/x", nullptr, {"/usr/share", "/x"}},
      // A relative XDG_DATA_HOME gives way to the default.
      {"rel", nullptr, "/home/me", {"/home/me/.local/share", "/usr/local/share", "/usr/share"}},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home), dataHome("XDG_DATA_HOME", c.dataHome),
        dataDirs("XDG_DATA_DIRS", c.dataDirs);
    // The test program runs from the build folder, which is no install prefix.
    EXPECT_EQ(platform::InstalledDataDir(), "");
    EXPECT_EQ(platform::InstalledDemoDir(), "");
    EXPECT_EQ(platform::DataDirs(), c.expected) << (c.dataDirs ? c.dataDirs : "(unset)");
  }
}

// The machine folder follows the same XDG rule: a relative XDG_DATA_HOME is ignored.
TEST(DataDirs, TheMachineFolderIgnoresARelativeDataHome) {
  struct Case {
    const char* machine;
    const char* dataHome;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "/home/me/.local/share/vistaloop"},
      {nullptr, "/data/me", "/data/me/vistaloop"},
      {nullptr, "data/me", "/home/me/.local/share/vistaloop"},
      {"", "", "/home/me/.local/share/vistaloop"},
      {"/m", "/data/me", "/m"},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", "/home/me"), dataHome("XDG_DATA_HOME", c.dataHome),
        machine("VISTA_MACHINE", c.machine);
    EXPECT_EQ(platform::DefaultMachineFolder(), c.expected) << (c.dataHome ? c.dataHome : "");
  }
}

}  // namespace
