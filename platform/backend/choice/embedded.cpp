#include "platform/backend/choice/embedded.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

void* OpenEmbeddedModule(const EmbeddedModule& module, const char* entry, std::string* error) {
  const size_t size = size_t(module.end - module.begin);
  // In memory first; where /proc is not there to name it, a private file that is gone as
  // soon as it is loaded.
  std::string path;
  int fd = ::memfd_create(module.name, MFD_CLOEXEC);
  if (fd >= 0) {
    path = "/proc/self/fd/" + std::to_string(fd);
    if (::access(path.c_str(), R_OK) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  bool unlinkAfter = false;
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/.vistaloop-module.XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    unlinkAfter = fd >= 0;
  }
  if (fd < 0) {
    if (error) *error = std::string("cannot load the ") + module.name + ": " + std::strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  if (WriteAll(fd, module.begin, size)) handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = handle ? nullptr : ::dlerror();
  std::string reason = why ? why : std::strerror(errno);
  if (unlinkAfter) ::unlink(path.c_str());
  // A loaded module keeps its file open: the loader knows a module by its path, and a second
  // module given the same /proc/self/fd number would be taken for the first.
  if (!handle || unlinkAfter) ::close(fd);
  if (!handle) {
    if (error) *error = std::string("cannot load the ") + module.name + ": " + reason;
    return nullptr;
  }
  void* fn = ::dlsym(handle, entry);
  if (!fn && error) *error = std::string("the ") + module.name + " has no " + entry;
  return fn;
}

}  // namespace platform
