#include "platform/storage/profile_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::profile {

namespace {

using storage::TextFileCache;

storage::Content ParseProfile(std::string_view bytes) {
  return std::make_shared<Document>(Document::Parse(bytes));
}

std::shared_ptr<Document> DocumentOf(const storage::Content& content) {
  return std::static_pointer_cast<Document>(content);
}

size_t CopyText(std::string_view text, char* buf, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

}  // namespace

// Flushed before the rename: a power cut must not leave an empty configuration file, which
// every reader takes for one without pictures.
FileCache::FileCache(size_t capacity)
    : files_(capacity, kMaxFileSize, &ParseProfile, ReplaceOptions{.flush = true}) {}

std::shared_ptr<const Document> FileCache::Load(const std::string& linuxPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TextFileCache::Found found = files_.Load(linuxPath);
  if (found.status != TextFileCache::Status::kOk) {
    errno = found.error;
    return nullptr;
  }
  return DocumentOf(*found.content);
}

bool FileCache::Store(const std::string& linuxPath, const Document& doc) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto copy = std::make_shared<Document>(doc);
  std::string bytes = copy->Serialize();
  return files_.Replace(linuxPath, std::move(bytes), std::move(copy));
}

bool FileCache::Update(const std::string& linuxPath, const std::function<void(Document&)>& change) {
  return Modify(linuxPath, [&change](Document& doc) {
    change(doc);
    return true;
  });
}

bool FileCache::Modify(const std::string& linuxPath, const std::function<bool(Document&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TextFileCache::Found found = files_.Load(linuxPath);
  if (found.status == TextFileCache::Status::kError) {
    errno = found.error;
    return false;
  }

  std::shared_ptr<Document> doc;
  bool inPlace = false;
  if (found.status == TextFileCache::Status::kMissing) {
    doc = std::make_shared<Document>();
  } else if (found.content->use_count() == 1) {
    doc = DocumentOf(*found.content);  // nobody else holds it: change it where it is, no copy
    inPlace = true;
  } else {
    doc = std::make_shared<Document>(*DocumentOf(*found.content));
  }

  bool changed = false;
  try {
    changed = change(*doc);
  } catch (...) {
    if (inPlace) files_.Forget(linuxPath);
    throw;
  }
  if (!changed) return true;
  std::string bytes = doc->Serialize();
  if (files_.Replace(linuxPath, std::move(bytes), doc)) return true;
  const int error = errno;
  if (inPlace) files_.Forget(linuxPath);  // it describes the change, not the file
  errno = error;
  return false;
}

void FileCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.Clear();
}

size_t ReadValue(FileCache* files, const std::string* linuxPath, const char* section,
                 const char* key, const char* def, char* buf, size_t size) {
  try {
    if (files != nullptr && linuxPath != nullptr) {
      if (std::shared_ptr<const Document> doc = files->Load(*linuxPath)) {
        if (std::optional<std::string_view> value = doc->Find(section, key))
          return CopyText(*value, buf, size);
      }
    }
  } catch (...) {
    // Out of memory: the caller gets its default, as for a missing file.
  }
  // The default is returned as given, blanks included: the display's readers pass a single
  // blank as the default of a list slot and show it in their missing-file text.
  return CopyText(def != nullptr ? def : "", buf, size);
}

bool WriteValue(FileCache& files, const std::string* linuxPath, const char* section,
                const char* key, const char* value) {
  if (linuxPath == nullptr) {
    errno = ENOENT;
    return false;
  }
  try {
    if (key == nullptr)
      return files.Modify(*linuxPath,
                          [section](Document& doc) { return doc.EraseSection(section); });
    if (value == nullptr)
      return files.Modify(*linuxPath,
                          [section, key](Document& doc) { return doc.EraseKey(section, key); });
    return files.Update(*linuxPath,
                        [section, key, value](Document& doc) { doc.Set(section, key, value); });
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

}  // namespace platform::profile
