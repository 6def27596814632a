/*
 * Works out where the program is installed and which folders may hold its data, from the running
 * executable's path, the environment and the user database. The installed folders all derive from
 * InstalledPrefix, and nothing is cached between calls. A place that cannot be found is an empty
 * string, which DataDirs drops from its list.
 */
#include "platform/base/install.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/base/files.h"

namespace platform {

std::string OwnExecutable() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return {};
  // pw_dir points into buf, so it is copied into the returned string before buf goes.
  return found->pw_dir;
}

const char* ProgramName() {
  return program_invocation_short_name ? program_invocation_short_name : "vistaloop";
}

std::string InstalledPrefix() {
  const std::string exe = OwnExecutable();
  if (exe.empty()) return {};
  const std::string bin = DirName(exe);
  // /opt/v/bin/x gives /opt/v, provided /opt/v/lib/vistaloop is a folder.
  if (BaseName(bin) != "bin") return {};
  const std::string prefix = DirName(bin);
  return IsDirectory(JoinPath(prefix, "lib/vistaloop")) ? prefix : std::string();
}

std::string InstalledDataDir() {
  const std::string prefix = InstalledPrefix();
  return prefix.empty() ? prefix : JoinPath(prefix, "share");
}

std::string InstalledDemoDir() {
  const std::string prefix = InstalledPrefix();
  return prefix.empty() ? prefix : JoinPath(prefix, "lib/vistaloop/demo");
}

std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  auto add = [&](const std::string& dir) {
    // Relative entries are invalid in the XDG lists and ignored.
    if (dir.empty() || dir[0] != '/') return;
    // A repeated folder keeps its first, earlier place.
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  };
  add(InstalledDataDir());
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is invalid, and the default takes its place.
  if (dataHome && dataHome[0] == '/')
    add(dataHome);
  else if (home && *home)
    add(JoinPath(home, ".local/share"));
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    // The last entry has no colon, so npos is cut to the list's size: "/a:/b" yields pieces at 0
    // and 3, then start is 6 and the loop ends.
    const size_t colon = std::min(list.find(':', start), list.size());
    add(list.substr(start, colon - start));
    start = colon + 1;
  }
  // Where the system's packages put their data, whatever the list says.
  add("/usr/share");
  return dirs;
}

}  // namespace platform
