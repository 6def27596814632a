// The machine's registry file (<machine>/user.reg), kept in step with the disk through
// storage::TextFileCache: Read() serves a shared snapshot that is the file as it is now, so a
// change made by another program is seen at the next read.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/storage/registry_document.h"
#include "platform/storage/text_file.h"

namespace platform::storage {

// How the registry file is written: flushed to the disk before it takes the old one's place (it
// holds the password's hash, which a power cut must not take away), and readable by its owner
// only, whatever the umask or the mode of the file it replaces.
inline constexpr ReplaceOptions kRegistryFileOptions{
    .flush = true, .newFileMode = 0600, .keepMode = 07700};

class RegistryFile {
 public:
  explicit RegistryFile(std::string linuxPath);
  RegistryFile(const RegistryFile&) = delete;
  RegistryFile& operator=(const RegistryFile&) = delete;

  const std::string& Path() const { return path_; }

  // A missing file is an empty registry; so, for reading, is a file that cannot be read.
  std::shared_ptr<const RegistryDocument> Read();

  // Reads the file, applies `change` to a copy and replaces the file atomically. `change` may
  // run more than once when another program replaces the file meanwhile, and must only edit
  // the document. Nothing is written when the change leaves the text as it was. False, with
  // errno set and the file untouched, when the file exists but cannot be read (it is never
  // overwritten then), when the result would exceed kMaxRegistryFileSize (EFBIG), or when writing
  // fails. A file that others could read is written owner-only, with one line on stderr.
  bool Write(const std::function<void(RegistryDocument&)>& change);

 private:
  std::string path_;
  std::mutex mutex_;
  storage::TextFileCache file_;
  const std::shared_ptr<const RegistryDocument> empty_;
};

}  // namespace platform::storage
