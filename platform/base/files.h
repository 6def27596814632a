// File helpers on Linux paths. Every file this project writes goes through PendingFile: a new
// file in the same folder, then a rename onto the target's name, so a crash, a kill or a full
// disk never leaves a truncated file behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A file written whole under a temporary name in its target's folder and then given the
// target's name. Until Commit succeeds the target is untouched; the temporary file is removed
// whatever happens, unless it became the target.
class PendingFile {
 public:
  // Creates the temporary file; ok() tells whether that worked (errno set when not).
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
  bool closed_ = false;
};

// Writes `data` to `path` atomically. On failure the old file (if any) is untouched, no
// temporary is left behind, and errno describes the failure. The new file keeps the mode of
// the file it replaces (0666 less the umask for a new file).
bool ReplaceFileAtomically(const std::string& path, std::string_view data);

// Reads a whole regular file, opened without blocking so that a FIFO or a device put in a
// file's place cannot stall the reader. nullopt with errno set when there is no such file,
// when it is a folder (EISDIR) or anything else that is not a regular file (EINVAL), when it is
// larger than `limit` bytes (EFBIG, also for a file that grows past it while being read: hostile
// input cannot exhaust memory), or when reading fails. `st`, when given, receives the identity
// of the file that was read.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit = size_t(256) << 20,
                                         struct stat* st = nullptr);

bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool PathExists(const std::string& path);

// mkdir -p; true when the folder exists afterwards.
bool MakeDirectories(const std::string& path);

std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace platform
