// The stored text files of the machine (profile files, the registry) as the programs use them:
// read whole, parsed once, kept while the file on disk is still the one that was parsed, and
// replaced atomically.
//
// A TextFileCache keeps the last few files of one kind. At every Load it makes sure that the
// file on disk is the one it parsed, so a change by another program is seen at the next read;
// asking the kernel's change reports (inotify) of the files' folders makes that cheap enough to
// do for every single read of a key.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/files.h"

namespace platform::storage {

// What a file's bytes parse to; each cache keeps one type, which its owner knows.
using Content = std::shared_ptr<void>;

// Not thread-safe: the owner serializes the calls.
class TextFileCache {
 public:
  // Turns the bytes of a file into its content. nullptr with errno set when the bytes are not
  // a file of this kind: the file then counts as one that cannot be read.
  using Parser = std::function<Content(std::string_view bytes)>;

  // Files larger than `maxFileSize` cannot be read (EFBIG), so a stray huge file cannot
  // exhaust memory. Replace writes with `writeOptions`.
  TextFileCache(size_t capacity, size_t maxFileSize, Parser parse, ReplaceOptions writeOptions);
  ~TextFileCache();
  TextFileCache(const TextFileCache&) = delete;
  TextFileCache& operator=(const TextFileCache&) = delete;

  size_t MaxFileSize() const { return maxFileSize_; }

  enum class Status { kOk, kMissing, kError };
  struct Found {
    Status status = Status::kMissing;
    int error = 0;               // kMissing (ENOENT, ENOTDIR) and kError: the errno
    Content* content = nullptr;  // kOk: the content kept, valid until the next call
  };
  // The file as it is on disk now. kError for a folder or anything else that is not a regular
  // file, a file too large, one that cannot be read, and bytes the parser refuses.
  Found Load(const std::string& path);

  // Replaces the file atomically by `bytes` and keeps `content` as what they parse to. False
  // with errno set on failure: the file and what the cache knows of it are as they were. Bytes
  // larger than the cache reads are refused (EFBIG): a file we write is a file we can read.
  bool Replace(const std::string& path, std::string bytes, Content content);

  // Drops what is kept of the file (a content changed in place that was not written).
  void Forget(const std::string& path);
  void Clear();

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    std::string path;
    Identity identity;
    // The file's bytes, kept while the file's time stamps are too recent to tell a later
    // change of the same size apart (see IsRacy); empty otherwise.
    std::string bytes;
    bool racy = false;
    // The folders of the path and of every link on the way to the file it names are watched
    // (watch descriptor, name in that folder), and no change of any of them has been reported
    // since the identity was taken: the entry is current without asking the file system.
    std::vector<std::pair<int, std::string>> watches;
    bool trusted = false;
    Content content;
    std::uint64_t lastUse = 0;
  };

  static Identity IdentityOf(const struct stat& st);
  static bool IsRacy(const Identity& id, std::int64_t takenNs);

  Entry* FindEntry(const std::string& path);
  void DropEntry(const std::string& path);
  Entry& PutEntry(Entry entry);

  // Change reports of the folders of the kept files: one read of them tells that nothing
  // changed, cheaper than a stat() of the file for every read.
  void DrainChanges();
  void Watch(Entry& entry);
  static bool Watched(const Entry& entry);

  size_t capacity_;
  size_t maxFileSize_;
  Parser parse_;
  ReplaceOptions writeOptions_;
  int changes_ = -1;
  std::uint64_t useClock_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace platform::storage
