// File helpers on Linux paths. Every file this project writes goes through PendingFile: a new
// file in the target's folder, then a rename onto the target's name, so a crash, a kill or a
// full disk never leaves a truncated file behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file written whole under a temporary name in its target's folder and then given the
// target's name. Until Commit succeeds the target is untouched; the temporary file is removed
// whatever happens, unless it became the target.
//
// The temporary files are named ".<target name>.vista-new-XXXXXX" and locked (flock) while
// their writer lives, so that they are known to be ours and a writer killed half-way can be
// told from one at work: creating one first removes every stale one of ours in the folder (not
// locked, older than a minute). Files of any other name are never touched.
class PendingFile {
 public:
  // Creates the temporary file in the folder of `target`; ok() tells whether that worked
  // (errno set when not).
  explicit PendingFile(std::string target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool Write(std::string_view data);
  bool SetMode(mode_t mode);
  // Flushes the data to the disk.
  bool Flush();
  // Closes the temporary file early, to see an error of the close on its own.
  bool Close();

  enum class Replace { kReplace, kNoReplace };
  // Closes the file (unless Close did) and renames it to the target: over a file of that name,
  // or with kNoReplace failing (EEXIST) when one exists by then. False with errno set.
  bool Commit(Replace how);

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int lock_ = -1;  // holds the lock from Close to Commit
  bool closed_ = false;
};

// Removes the stale temporary files of PendingFile in `folder`: named as ours, regular, owned
// by this user, older than a minute and not locked by a live writer.
void RemoveStaleTemporaryFiles(const std::string& folder);

// The names a path goes through to its file: the path itself, then each symbolic link's target
// in turn; the last one is the file (which need not exist yet). Empty with errno ELOOP for a
// chain that does not end.
std::vector<std::string> LinkChain(const std::string& path);
// The last name of LinkChain; nullopt (ELOOP) for a chain that does not end.
std::optional<std::string> FinalTarget(const std::string& path);

struct ReplaceOptions {
  // Flush the new file to the disk before it takes the old one's place, so that a power cut
  // leaves the old file or the new one, never an empty one.
  bool flush = false;
  // The mode of a file that does not exist yet (less the umask).
  mode_t newFileMode = 0666;
  // The bits of an existing file's mode that the new file keeps.
  mode_t keepMode = 07777;
};

// Whether an existing file (`st` its stat) may not be written by us: the system refuses us
// write access, or none of its write bits is set, which holds even for root (whom the system
// lets write anything): the read-only attribute of the Windows functions.
bool IsReadOnly(const std::string& path, const struct stat& st);

// Writes `data` to `path` atomically. On failure the old file (if any) is untouched, no
// temporary is left behind, and errno describes the failure. A path that is a symbolic link
// stays one: the file it finally names is replaced, unless it is read-only (IsReadOnly; EACCES),
// although replacing it would need only its folder. The new file keeps the mode of the file it
// replaces (options.keepMode of it), a new file gets options.newFileMode less the umask.
bool ReplaceFileAtomically(const std::string& path, std::string_view data,
                           const ReplaceOptions& options = {});

// Reads a whole regular file, opened without blocking so that a FIFO or a device put in a
// file's place cannot stall the reader. nullopt with errno set when there is no such file,
// when it is a folder (EISDIR) or anything else that is not a regular file (EINVAL), when it is
// larger than `limit` bytes (EFBIG, also for a file that grows past it while being read: hostile
// input cannot exhaust memory), or when reading fails. `st`, when given, receives the identity
// of the file that was read.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit = size_t(256) << 20,
                                         struct stat* st = nullptr);

// A regular file opened as ReadWholeFile opens it, to be read in pieces: a picture file whose
// rows are read as they are decoded, never held whole.
class FileReader {
 public:
  // nullptr with errno set, as ReadWholeFile would fail (a file over `limit` bytes: EFBIG).
  static std::unique_ptr<FileReader> Open(const std::string& path, std::uint64_t limit);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  // Its size when it was opened.
  std::uint64_t Size() const { return size_; }
  // Reads `count` bytes at `offset` into `into`; false (errno set) when the file no longer has
  // them or reading fails.
  bool ReadAt(std::uint64_t offset, std::size_t count, char* into) const;

 private:
  FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool PathExists(const std::string& path);

// mkdir -p; true when the folder exists afterwards.
bool MakeDirectories(const std::string& path);

std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace platform
