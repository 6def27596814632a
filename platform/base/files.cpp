#include "platform/base/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

// Gives the temporary file the target's name, never replacing a file of that name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A file system without the flag: a hard link fails on an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PendingFile

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
  std::string pattern = JoinPath(DirName(target_), "." + BaseName(target_) + ".XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ >= 0) temporary_ = name.data();
}

PendingFile::~PendingFile() {
  const int saved = errno;
  if (fd_ >= 0 && !closed_) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  errno = saved;
}

bool PendingFile::Write(std::string_view data) {
  return ok() && !closed_ && WriteAll(fd_, data);
}

bool PendingFile::SetMode(mode_t mode) {
  return ok() && !closed_ && ::fchmod(fd_, mode) == 0;
}

bool PendingFile::Flush() {
  return ok() && !closed_ && ::fsync(fd_) == 0;
}

bool PendingFile::Close() {
  if (!ok()) return false;
  if (closed_) return true;
  closed_ = true;
  return ::close(fd_) == 0;
}

bool PendingFile::Commit(Replace how) {
  if (!Close()) return false;
  const bool renamed = how == Replace::kReplace ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                                                : RenameNoReplace(temporary_, target_);
  if (renamed) temporary_.clear();
  return renamed;
}

// ---------------------------------------------------------------------------------------------

bool ReplaceFileAtomically(const std::string& path, std::string_view data) {
  PendingFile file(path);
  if (!file.ok()) return false;
  mode_t mode = 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  return file.Write(data) && file.SetMode(mode) && file.Commit(PendingFile::Replace::kReplace);
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit,
                                         struct stat* identity) {
  struct stat own {};
  struct stat& st = identity != nullptr ? *identity : own;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  auto fail = [fd](int error) -> std::optional<std::string> {
    ::close(fd);
    errno = error;
    return std::nullopt;
  };
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (st.st_size < 0 || size_t(st.st_size) > limit) return fail(EFBIG);
  std::string out(size_t(st.st_size) + 1, '\0');  // one more, to see a file that grew meanwhile
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > limit) return fail(EFBIG);
      out.resize(out.size() * 2);
    }
    ssize_t got = ::read(fd, out.data() + have, out.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (got == 0) break;
    have += size_t(got);
  }
  ::close(fd);
  if (have > limit) {
    errno = EFBIG;
    return std::nullopt;
  }
  out.resize(have);
  return out;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  std::string parent = DirName(path);
  if (parent != path && !parent.empty() && !IsDirectory(parent) && !MakeDirectories(parent))
    return false;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  return errno == EEXIST && IsDirectory(path);
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace platform
