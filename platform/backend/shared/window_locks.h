// Top-level windows that other programs find by class and title where the window system cannot
// tell (a Wayland compositor shows no client's windows to another): a lock file for each window
// while it shows, in the session's runtime folder. The lock is an flock on the open file, so a
// killed program lets go with its last file descriptor; the file itself stays (removing it
// would race a program that is taking it) and is empty: its name says class and title.
#pragma once

#include <string>
#include <string_view>

namespace platform::shared {

// The folder of the lock files: <XDG_RUNTIME_DIR>/vistaloop, else <fallback>.
std::string WindowLockFolder(const std::string& fallback);

// The lock file's name for a window: class and title, lower-cased (they are matched without
// regard to case, as Windows does) and hex-encoded byte by byte.
std::string WindowLockName(std::string_view className, std::string_view title);

class WindowLock {
 public:
  WindowLock() = default;
  ~WindowLock() { Release(); }
  WindowLock(const WindowLock&) = delete;
  WindowLock& operator=(const WindowLock&) = delete;

  // Takes the lock of the window `className`/`title` in `folder` (made when missing). False
  // when another process holds it or the file cannot be made (errno says which).
  bool Take(const std::string& folder, std::string_view className, std::string_view title);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Whether a live process holds the lock of a window that matches: `className` and `title` as
// FindWindowA takes them (empty: any).
bool WindowLockHeld(const std::string& folder, std::string_view className, std::string_view title);

}  // namespace platform::shared
