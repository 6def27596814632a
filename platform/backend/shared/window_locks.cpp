/*
 * Marks a window by an flock on a file whose name encodes the window's class and title, and finds
 * out whether such a mark is held. Take builds the name and keeps the descriptor open for as long
 * as the lock should last. WindowLockHeld builds the same name, or decodes the names it finds in
 * the folder, and tests the lock. The two sides share only the folder and the naming, so Hex and
 * Unhex must stay in step.
 */
#include "platform/backend/shared/window_locks.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/base/files.h"
#include "platform/base/strings.h"

namespace platform::shared {

namespace {

constexpr char kPrefix[] = "window-";
constexpr char kSuffix[] = ".lock";

// Lower-cases first, so texts that differ only in ASCII case give one name. The result holds no
// dash, slash or dot: "Ab" becomes "6162".
std::string Hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : AsciiLowerCopy(text)) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Odd length or a character outside 0-9 and a-f gives nullopt, so that the scan passes over files
// not named by Hex.
std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
  }
  return out;
}

// A live process holds the lock of this file: a shared lock cannot be had beside its
// exclusive one.
bool Locked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = false;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
    held = errno == EWOULDBLOCK;
  else
    ::flock(fd, LOCK_UN);
  ::close(fd);
  return held;
}

}  // namespace

std::string WindowLockFolder(const std::string& fallback) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return JoinPath(runtime, "vistaloop");
  return fallback;
}

std::string WindowLockName(std::string_view className, std::string_view title) {
  return kPrefix + Hex(className) + "-" + Hex(title) + kSuffix;
}

bool WindowLock::Take(const std::string& folder, std::string_view className,
                      std::string_view title) {
  // A second open of the same file conflicts with the first even within one process, so the old
  // lock goes before a new one is tried.
  Release();
  if (!MakeDirectories(folder)) return false;
  const std::string path = JoinPath(folder, WindowLockName(className, title));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, which tells the caller the reason.
    const int why = errno;
    ::close(fd);
    errno = why;
    return false;
  }
  fd_ = fd;
  return true;
}

void WindowLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the lock goes with it
  fd_ = -1;
}

bool WindowLockHeld(const std::string& folder, std::string_view className, std::string_view title) {
  // With both parts given the file name is known and one test settles it; otherwise the folder is
  // scanned.
  if (!className.empty() && !title.empty())
    return Locked(JoinPath(folder, WindowLockName(className, title)));
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!AsciiIStartsWith(name, kPrefix) || !AsciiIEndsWith(name, kSuffix)) continue;
    name.remove_prefix(sizeof kPrefix - 1);
    name.remove_suffix(sizeof kSuffix - 1);
    // Hex digits contain no dash, so the first one left parts class from title.
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos) continue;
    auto cls = Unhex(name.substr(0, dash));
    auto ttl = Unhex(name.substr(dash + 1));
    if (!cls || !ttl) continue;
    if (!className.empty() && !AsciiIEquals(*cls, className)) continue;
    if (!title.empty() && !AsciiIEquals(*ttl, title)) continue;
    if (Locked(JoinPath(folder, entry->d_name))) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace platform::shared
