/*
 * Serves the registry as shared read-only snapshots and changes it by copying, editing and
 * replacing. One mutex guards both paths, because the file cache is not thread-safe. A change
 * callback runs with that mutex held, so it must not call back into the same Store.
 */
#include "platform/storage/registry_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/install.h"

namespace platform::registry {

namespace {

using storage::TextFileCache;

storage::Content ParseRegistry(std::string_view bytes) {
  std::optional<Document> doc = Document::Parse(bytes);
  if (!doc) {
    errno = EILSEQ;  // UTF-16: text the registry cannot hold safely
    return nullptr;
  }
  return std::make_shared<Document>(std::move(*doc));
}

}  // namespace

Store::Store(std::string linuxPath)
    : path_(std::move(linuxPath)),
      file_(1, kMaxFileSize, &ParseRegistry, kFileOptions),
      empty_(std::make_shared<const Document>()) {}

std::shared_ptr<const Document> Store::Read() {
  std::lock_guard<std::mutex> lock(mutex_);
  const TextFileCache::Found found = file_.Load(path_);
  if (found.status != TextFileCache::Status::kOk) return empty_;
  // Copying the pointer under the lock keeps the snapshot alive after the cache moves on.
  return std::static_pointer_cast<const Document>(*found.content);
}

bool Store::Write(const std::function<void(Document&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int attempt = 0;; ++attempt) {
    const TextFileCache::Found found = file_.Load(path_);
    if (found.status == TextFileCache::Status::kError) {
      errno = found.error;
      return false;
    }
    // Held by value: the next Load may invalidate found.content.
    const storage::Content before =
        found.status == TextFileCache::Status::kOk ? *found.content : nullptr;
    const std::shared_ptr<const Document> current =
        before ? std::static_pointer_cast<const Document>(before) : empty_;
    // Readers may still hold the current document, so only a copy is edited.
    auto copy = std::make_shared<Document>(*current);
    change(*copy);
    std::string out = copy->Serialize();
    if (out == current->Serialize()) return true;
    // Another program replaced the file while the change was made: make it again on theirs.
    if (attempt < 3) {
      // An unchanged file yields the same content pointer. Attempts 0 to 2 check this; attempt 3
      // writes regardless, so the change runs at most four times.
      const TextFileCache::Found now = file_.Load(path_);
      const bool same = now.status == found.status &&
                        (now.status != TextFileCache::Status::kOk || *now.content == before);
      if (!same) continue;
    }
    struct stat st {};
    // Checked before Replace, which resets the mode: 0644 & 077 is 044, so it warns; 0600 gives 0.
    if (::stat(path_.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      std::fprintf(stderr,
                   "%s: %s could be read by other users; it is now readable by its owner only.\n",
                   ProgramName(), path_.c_str());
    return file_.Replace(path_, std::move(out), std::move(copy));
  }
}

}  // namespace platform::registry
