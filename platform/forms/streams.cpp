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

 private:
  int fd_;
};

}  // namespace

void MkDir(const std::string& windowsPath) {
  errno = 0;
  if (CreateDirectoryA(windowsPath.c_str(), nullptr)) return;
  const int error = errno != 0 ? errno : ENOENT;
  throw EInOutError("Cannot create the folder " + windowsPath + ": " + Reason(error) + ".", error);
}

namespace platform::forms {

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
  PendingFile out(*to);
  if (!out.ok())
    throw EFCreateError("Cannot create file " + Quoted(target) + ": " + Reason(errno) + ".");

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
    if (!out.Write(std::string_view(buffer.data(), size_t(n)))) throw writeError(errno);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (!out.SetMode((st.st_mode & 0777) & ~mask)) throw writeError(errno);
  // On the disk before it gets its name: a crash never leaves an empty file under the
  // target's name, which a later installation would take for an installed one and skip.
  if (!out.Flush() || !out.Close()) throw writeError(errno);
  if (!out.Commit(PendingFile::Replace::kNoReplace)) {
    const int error = errno;
    throw EFCreateError("Cannot create file " + Quoted(target) + ": " + Reason(error) + ".");
  }
}

}  // namespace platform::forms
