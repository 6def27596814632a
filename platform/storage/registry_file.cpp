/*
 * Serves the registry from one cached document and changes it by copy, edit and replace. Readers
 * share the cached document itself, so Write never edits it in place; the edited copy takes its
 * place once it is on disk. The mutex covers both paths, since the cache leaves locking to its
 * owner.
 */
#include "platform/storage/registry_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/install.h"

namespace platform::storage {

namespace {

using storage::TextFileCache;

storage::Content ParseRegistry(std::string_view bytes) {
  std::optional<RegistryDocument> doc = RegistryDocument::Parse(bytes);
  if (!doc) {
    errno = EILSEQ;  // UTF-16: text the registry cannot hold safely
    return nullptr;
  }
  return std::make_shared<RegistryDocument>(std::move(*doc));
}

}  // namespace

RegistryFile::RegistryFile(std::string linuxPath)
    : path_(std::move(linuxPath)),
      file_(1, kMaxRegistryFileSize, &ParseRegistry, kRegistryFileOptions),
      empty_(std::make_shared<const RegistryDocument>()) {}

std::shared_ptr<const RegistryDocument> RegistryFile::Read() {
  std::lock_guard<std::mutex> lock(mutex_);
  const TextFileCache::Found found = file_.Load(path_);
  if (found.status != TextFileCache::Status::kOk) return empty_;
  // Shared ownership keeps this snapshot alive and unchanged after a later Write or reload
  // replaces the cached one.
  return std::static_pointer_cast<const RegistryDocument>(*found.content);
}

// `change` runs with mutex_ held, so it must not call Read or Write on this object.
bool RegistryFile::Write(const std::function<void(RegistryDocument&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int attempt = 0;; ++attempt) {
    const TextFileCache::Found found = file_.Load(path_);
    if (found.status == TextFileCache::Status::kError) {
      errno = found.error;
      return false;
    }
    // Copied because found.content is valid only until the next Load; holding it also makes the
    // pointer comparison below reliable.
    const storage::Content before =
        found.status == TextFileCache::Status::kOk ? *found.content : nullptr;
    const std::shared_ptr<const RegistryDocument> current =
        before ? std::static_pointer_cast<const RegistryDocument>(before) : empty_;
    auto copy = std::make_shared<RegistryDocument>(*current);
    change(*copy);
    std::string out = copy->Serialize();
    if (out == current->Serialize()) return true;
    // Another program replaced the file while the change was made: make it again on theirs.
    if (attempt < 3) {
      // Attempts 0 to 2 look again; the fourth writes without looking, which bounds the loop.
      const TextFileCache::Found now = file_.Load(path_);
      const bool same = now.status == found.status &&
                        (now.status != TextFileCache::Status::kOk || *now.content == before);
      if (!same) continue;
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      std::fprintf(stderr,
                   "%s: %s could be read by other users; it is now readable by its owner only.\n",
                   ProgramName(), path_.c_str());
    return file_.Replace(path_, std::move(out), std::move(copy));
  }
}

}  // namespace platform::storage
