/*
 * Writes go into a locked temporary file beside the target and reach the target's name by a
 * rename, while reads open without blocking and accept only regular files. ReplaceFileAtomically
 * ties the writing side together: it follows symbolic links to the final name, checks that the
 * file may be written, then takes a PendingFile through write, mode, optional flush and commit.
 * The flock on the temporary file lets the sweep that each PendingFile starts with tell a live
 * writer from a dead one. Failures come back as a return value with the cause in errno, so cleanup
 * steps take care not to overwrite it.
 */
#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

// write may accept only part of the data, so the loop goes on from there: of 10 bytes with 4
// taken, the next call gets the other 6.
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
  // The flag makes the check and the rename one step, so a file created in between cannot be
  // overwritten.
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

namespace {

constexpr std::string_view kTemporaryMark = ".vista-new-";
constexpr size_t kTemporaryRandom = 6;  // mkstemp's XXXXXX
// The age also protects a writer between creating its file and locking it, when the lock alone
// would call it dead.
constexpr std::int64_t kStaleSeconds = 60;
// Leaves room in a file name (at most 255 bytes) for the dot and the mark around the name.
constexpr size_t kMaxNameInTemporary = 200;

// Matches from the end, because the target's name in the middle may hold anything:
// ".a.vista-new-Ab12Cd" ends in six letters or digits with the mark before them. The length test
// keeps both substr offsets from wrapping below zero.
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 1 + kTemporaryMark.size() + kTemporaryRandom || name[0] != '.') return false;
  const std::string_view random = name.substr(name.size() - kTemporaryRandom);
  for (char c : random)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - kTemporaryRandom - kTemporaryMark.size(),
                     kTemporaryMark.size()) == kTemporaryMark;
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::string& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  // On success the stream owns dirFd and closedir closes it; only on failure is it closed by hand.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  const std::int64_t now = std::int64_t(::time(nullptr));
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int fd =
        ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The name is looked up again once the lock is held, since it may by then belong to another
    // file; equal device and inode numbers prove it is the one checked.
    struct stat named {};
    // A live writer holds its lock; so does the writer that just renamed it away.
    const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       now - std::int64_t(st.st_mtim.tv_sec) > kStaleSeconds &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == st.st_dev && named.st_ino == st.st_ino;
    // Removed before the close, while our lock still holds.
    if (stale) ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
  const std::string folder = DirName(target_);
  RemoveStaleTemporaryFiles(folder);
  // Only the temporary name is shortened: at most 1 + 200 + 11 + 6 = 218 bytes.
  const std::string name = BaseName(target_).substr(0, kMaxNameInTemporary);
  std::string pattern = JoinPath(
      folder, "." + name + std::string(kTemporaryMark) + std::string(kTemporaryRandom, 'X'));
  // mkostemp overwrites the X's in place, so it needs a writable, terminated buffer, from which
  // the chosen name is read back.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  temporary_ = buffer.data();
  ::flock(fd_, LOCK_EX);  // a new file: nobody else can hold it
}

// After a successful Commit temporary_ is empty and only the lock is left to close. Otherwise the
// temporary file goes too, and errno still tells the caller why the write failed, not how the
// cleanup went.
PendingFile::~PendingFile() {
  const int saved = errno;
  if (fd_ >= 0 && !closed_) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (lock_ >= 0) ::close(lock_);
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
  // The lock goes with the last descriptor of the file: a copy keeps it up to the rename.
  lock_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  // fd_ keeps its number and ok() stays true, so closed_ is what prevents writing to, or closing
  // again, a number that may since have been reused.
  closed_ = true;
  return ::close(fd_) == 0;
}

bool PendingFile::Commit(Replace how) {
  if (!Close()) return false;
  const bool renamed = how == Replace::kReplace ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                                                : RenameNoReplace(temporary_, target_);
  // A failed rename keeps the name, so the destructor still removes the file.
  if (renamed) temporary_.clear();
  return renamed;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> LinkChain(const std::string& path) {
  std::vector<std::string> chain{path};
  for (int hop = 0; hop < 40; ++hop) {
    // This refers into the vector and is invalid after the push_back below, which may move the
    // strings.
    const std::string& at = chain.back();
    struct stat st {};
    // A missing name ends the chain just as a plain file does, so a dangling link yields the name
    // it points to.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return chain;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return chain;
    link.resize(size_t(n));
    // A relative link counts from the link's own folder: /a/b pointing to c/d gives /a/c/d.
    chain.push_back(link.starts_with('/') ? link : JoinPath(DirName(at), link));
  }
  errno = ELOOP;
  return {};
}

std::optional<std::string> FinalTarget(const std::string& path) {
  std::vector<std::string> chain = LinkChain(path);
  if (chain.empty()) return std::nullopt;
  return std::move(chain.back());
}

bool IsReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data,
                           const ReplaceOptions& options) {
  const std::optional<std::string> target = FinalTarget(path);
  if (!target) return false;
  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  // The rename needs only the folder; a file that may not be written keeps its content.
  if (exists && IsReadOnly(*target, st)) {
    errno = EACCES;
    return false;
  }
  PendingFile file(*target);
  if (!file.ok()) return false;
  mode_t mode = 0;
  if (exists) {
    // With keepMode 0777, an old mode of 04755 becomes 0755.
    mode = st.st_mode & 07777 & options.keepMode;
  } else {
    // The mask can only be read by setting it, so the second call puts it back. 0666 under a mask
    // of 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = options.newFileMode & ~mask;
  }
  // The mode and the data are complete before the rename; the first step that fails skips the
  // rest, and the destructor removes the temporary file.
  return file.Write(data) && file.SetMode(mode) && (!options.flush || file.Flush()) &&
         file.Commit(PendingFile::Replace::kReplace);
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit,
                                         struct stat* identity) {
  struct stat own {};
  struct stat& st = identity != nullptr ? *identity : own;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // close may change errno, so the cause is passed in and set afterwards.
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
    // A full buffer means the file outgrew its stat size. An unchanged 100-byte file never gets
    // here: it leaves one of 101 bytes free, and the next read returns 0.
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
  // Doubling can pass the limit: with a limit of 100 and a size of 80 the buffer grows from 81 to
  // 162 bytes, so the count is checked once more.
  if (have > limit) {
    errno = EFBIG;
    return std::nullopt;
  }
  out.resize(have);
  return out;
}

std::unique_ptr<FileReader> FileReader::Open(const std::string& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (st.st_size < 0 || std::uint64_t(st.st_size) > limit)
    error = EFBIG;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<FileReader>(new FileReader(fd, std::uint64_t(st.st_size)));
}

FileReader::~FileReader() {
  ::close(fd_);
}

// pread takes its own offset and leaves the file position alone, so calls do not depend on each
// other's order.
bool FileReader::ReadAt(std::uint64_t offset, std::size_t count, char* into) const {
  while (count > 0) {
    const ssize_t got = ::pread(fd_, into, count, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file was cut short meanwhile
      return false;
    }
    into += got;
    offset += std::uint64_t(got);
    count -= std::size_t(got);
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows links, so a dangling symbolic link counts as absent.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  std::string parent = DirName(path);
  // DirName returns "/" and "." unchanged, which ends the recursion.
  if (parent != path && !parent.empty() && !IsDirectory(parent) && !MakeDirectories(parent))
    return false;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Someone else may have made the folder meanwhile, or a trailing slash made the parent step
  // create it; a plain file of that name still fails.
  return errno == EEXIST && IsDirectory(path);
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path ending in a slash has an empty base name.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute `b` gets no special treatment, which is why LinkChain tests for one itself.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace platform
