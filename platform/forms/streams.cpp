#include "platform/forms/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/files.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/win32/win32.h"

namespace {

std::string Reason(int error) {
  // A path on no drive has no errno of its own: it is a name the system cannot find.
  return std::strerror(error != 0 ? error : ENOENT);
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; false (errno set) when the close reports an error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The temporary file of a copy: removed unless the copy got to rename it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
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

void MkDir(const std::string& windowsPath) {
  errno = 0;
  if (CreateDirectoryA(windowsPath.c_str(), nullptr)) return;
  const int error = errno != 0 ? errno : ENOENT;
  throw EInOutError("Cannot create the folder " + windowsPath + ": " + Reason(error) + ".", error);
}

namespace platform {

void CopyFileToNew(const std::string& source, const std::string& target) {
  auto& machine = platform::CurrentRun().GetMachine();
  const std::optional<std::string> from = machine.ToLinuxPath(source);
  const std::optional<std::string> to = machine.ToLinuxPath(target);
  if (!from) throw EFOpenError("Cannot open file " + Quoted(source) + ": " + Reason(0) + ".");
  if (!to) throw EFCreateError("Cannot create file " + Quoted(target) + ": " + Reason(0) + ".");

  // Non-blocking, so that a pipe or a device under a file's name cannot stall the open.
  Descriptor in(::open(from->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0)
    throw EFOpenError("Cannot open file " + Quoted(source) + ": " + Reason(errno) + ".");
  struct stat st {};
  if (::fstat(in.get(), &st) != 0)
    throw EFOpenError("Cannot open file " + Quoted(source) + ": " + Reason(errno) + ".");
  if (!S_ISREG(st.st_mode))
    throw EFOpenError("Cannot open file " + Quoted(source) + ": it is not a regular file.");
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  if (PathExists(*to))
    throw EFCreateError("Cannot create file " + Quoted(target) + ": " + Reason(EEXIST) + ".");
  std::string pattern = JoinPath(DirName(*to), "." + BaseName(*to) + ".XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Descriptor out(::mkstemp(name.data()));
  if (out.get() < 0)
    throw EFCreateError("Cannot create file " + Quoted(target) + ": " + Reason(errno) + ".");
  TemporaryFile temporary(name.data());

  auto writeError = [&](int error) {
    return EWriteError("Cannot write file " + Quoted(target) + ": " + Reason(error) + ".");
  };
  std::vector<char> buffer(size_t(256) << 10);
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Cannot read file " + Quoted(source) + ": " + Reason(errno) + ".");
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), buffer.data(), size_t(n))) throw writeError(errno);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(out.get(), (st.st_mode & 0777) & ~mask) != 0) throw writeError(errno);
  // On the disk before it gets its name: a crash never leaves an empty file under the
  // target's name, which a later installation would take for an installed one and skip.
  if (::fsync(out.get()) != 0 || !out.Close()) throw writeError(errno);
  if (!RenameNoReplace(temporary.path(), *to)) {
    const int error = errno;
    throw EFCreateError("Cannot create file " + Quoted(target) + ": " + Reason(error) + ".");
  }
  temporary.Keep();
}

}  // namespace platform
