/*
 * Reads and writes profile values in files, with parsed documents kept in a TextFileCache. One
 * mutex guards the cache. Load hands out a shared document, and Modify edits the cached one in
 * place only while no reader holds it, otherwise a copy, so a reader's document does not change
 * under it. The free functions at the end put a C-string interface on top: reads fall back to a
 * default, and writes turn exceptions into false with errno set.
 */
#include "platform/storage/profile_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::storage {

namespace {

using storage::TextFileCache;

// What the cache keeps of a profile file: its document, and whether the file may be written.
struct Profile {
  ProfileDocument doc;
  // Stays true for profiles built here from a document; only ParseProfile can make it false.
  bool writable = true;
};

storage::Content ParseProfile(std::string_view bytes) {
  return std::make_shared<Profile>(Profile{ProfileDocument::Parse(bytes), IsProfileText(bytes)});
}

std::shared_ptr<Profile> ProfileOf(const storage::Content& content) {
  return std::static_pointer_cast<Profile>(content);
}

// The returned pointer shares ownership of the whole Profile. A reader holding just the document
// therefore raises the use count that Modify tests.
std::shared_ptr<ProfileDocument> DocumentOf(const storage::Content& content) {
  std::shared_ptr<Profile> profile = ProfileOf(content);
  return std::shared_ptr<ProfileDocument>(profile, &profile->doc);
}

// A file that is there but no profile file is never written over.
bool Writable(const TextFileCache::Found& found) {
  if (found.status == TextFileCache::Status::kOk && !ProfileOf(*found.content)->writable) {
    errno = EILSEQ;
    return false;
  }
  return true;
}

// `size` counts the terminator and must be at least 1. "hello" into 4 bytes gives "hel" and
// returns 3.
size_t CopyText(std::string_view text, char* buf, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

}  // namespace

// Only the first 16 bytes are searched for a NUL; one further on does not matter. An empty file
// counts as profile text.
bool IsProfileText(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 16);
  return head.find('\0') == std::string_view::npos && !head.starts_with("#!");
}

ProfileFiles::ProfileFiles(size_t capacity)
    : files_(capacity, kMaxFileSize, &ParseProfile, kProfileFileOptions) {}

std::shared_ptr<const ProfileDocument> ProfileFiles::Load(const std::string& linuxPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TextFileCache::Found found = files_.Load(linuxPath);
  if (found.status != TextFileCache::Status::kOk) {
    errno = found.error;
    return nullptr;
  }
  return DocumentOf(*found.content);
}

bool ProfileFiles::Store(const std::string& linuxPath, const ProfileDocument& doc) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Writable(files_.Load(linuxPath))) return false;
  // The cache gets its own copy, so later changes to the caller's document do not reach it.
  auto copy = std::make_shared<Profile>(Profile{doc});
  std::string bytes = copy->doc.Serialize();
  return files_.Replace(linuxPath, std::move(bytes), std::move(copy));
}

bool ProfileFiles::Update(const std::string& linuxPath,
                          const std::function<void(ProfileDocument&)>& change) {
  // Reports a change in every case, so the file is written even when `change` left the document as
  // it was.
  return Modify(linuxPath, [&change](ProfileDocument& doc) {
    change(doc);
    return true;
  });
}

// Runs `change` with the mutex held, so it must not call back into the same ProfileFiles. Its
// result says whether there is anything to write; a missing file starts as an empty document.
bool ProfileFiles::Modify(const std::string& linuxPath,
                          const std::function<bool(ProfileDocument&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TextFileCache::Found found = files_.Load(linuxPath);
  if (found.status == TextFileCache::Status::kError) {
    errno = found.error;
    return false;
  }
  if (!Writable(found)) return false;

  std::shared_ptr<Profile> profile;
  bool inPlace = false;
  if (found.status == TextFileCache::Status::kMissing) {
    profile = std::make_shared<Profile>();
  } else if (found.content->use_count() == 1) {
    // The count cannot rise again meanwhile, since new holders come from Load, which needs the
    // mutex.
    profile = ProfileOf(*found.content);  // nobody else holds it: change it where it is
    inPlace = true;
  } else {
    profile = std::make_shared<Profile>(Profile{ProfileOf(*found.content)->doc});
  }

  bool changed = false;
  try {
    changed = change(profile->doc);
  } catch (...) {
    // The cached document may be half changed and no longer matches the file.
    if (inPlace) files_.Forget(linuxPath);
    throw;
  }
  // Nothing to do counts as success: erasing a key that is not there returns true and writes no
  // file.
  if (!changed) return true;
  std::string bytes = profile->doc.Serialize();
  if (files_.Replace(linuxPath, std::move(bytes), profile)) return true;
  // Forget may change errno, and the caller needs the reason the write failed.
  const int error = errno;
  if (inPlace) files_.Forget(linuxPath);  // it describes the change, not the file
  errno = error;
  return false;
}

void ProfileFiles::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.Clear();
}

size_t ReadProfileValue(const ProfileDocument* doc, const char* section, const char* key,
                        const char* def, char* buf, size_t size) {
  if (doc != nullptr) {
    // A key that exists with an empty value gives an empty string, not the default.
    if (std::optional<std::string_view> value = doc->Find(section, key))
      return CopyText(*value, buf, size);
  }
  // The default is returned as given, blanks included: the display's readers pass a single
  // blank as the default of a list slot and show it in their missing-file text.
  return CopyText(def != nullptr ? def : "", buf, size);
}

size_t ReadProfileValue(ProfileFiles* files, const std::string* linuxPath, const char* section,
                        const char* key, const char* def, char* buf, size_t size) {
  try {
    if (files != nullptr && linuxPath != nullptr) {
      // The pointer keeps the document alive while the value, a view into it, is copied out.
      if (std::shared_ptr<const ProfileDocument> doc = files->Load(*linuxPath))
        return ReadProfileValue(doc.get(), section, key, def, buf, size);
    }
  } catch (...) {
    // Out of memory: the caller gets its default, as for a missing file.
  }
  return ReadProfileValue(nullptr, section, key, def, buf, size);
}

bool WriteProfileValue(ProfileFiles& files, const std::string* linuxPath, const char* section,
                       const char* key, const char* value) {
  if (linuxPath == nullptr) {
    errno = ENOENT;
    return false;
  }
  try {
    // Tested before the value: a null key erases the section whatever the value is, and a null
    // value erases only the key.
    if (key == nullptr)
      return files.Modify(*linuxPath,
                          [section](ProfileDocument& doc) { return doc.EraseSection(section); });
    if (value == nullptr)
      return files.Modify(
          *linuxPath, [section, key](ProfileDocument& doc) { return doc.EraseKey(section, key); });
    return files.Update(
        *linuxPath, [section, key, value](ProfileDocument& doc) { doc.Set(section, key, value); });
  } catch (...) {
    // Any exception ends up as this one error code.
    errno = ENOMEM;
    return false;
  }
}

bool WriteProfileValues(ProfileFiles& files, const std::string* linuxPath,
                        const std::function<void(ProfileDocument&)>& write) {
  if (linuxPath == nullptr) {
    errno = ENOENT;
    return false;
  }
  try {
    // All changes made by `write` share one load and one replacement of the file.
    return files.Update(*linuxPath, write);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

}  // namespace platform::storage
