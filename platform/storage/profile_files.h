// The profile files of the process (owned by platform::Machine), and the one way a key of
// them is read and written: the private-profile functions and TIniFile both go through
// ReadProfileValue and WriteProfileValue.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/storage/profile_document.h"
#include "platform/storage/text_file.h"

namespace platform::storage {

// Whether a file's bytes may be a profile file: text, not a program or another binary format.
// Every binary format starts with a header of small numbers, so a NUL byte among the first 16
// bytes marks one (programs, pictures, sounds, archives, UTF-16 text); "#!" starts a script.
// Such files are read by the rules like any other, but never written over.
bool IsProfileText(std::string_view bytes);

// How profile files are written: flushed to the disk before the new file takes the old one's
// place, so that a power cut cannot leave an empty configuration file, which every reader takes
// for one without pictures.
inline constexpr ReplaceOptions kProfileFileOptions{.flush = true};

// The parsed profile files of the process, kept in step with the disk (storage::TextFileCache).
// Calls are serialized by a mutex; the `change` function of Update and Modify runs under it
// and must not call back into the cache.
class ProfileFiles {
 public:
  // Files larger than this are refused as unreadable (reads give defaults, writes fail), so a
  // stray huge file cannot exhaust memory; a write that would make a file larger fails (EFBIG)
  // and leaves the file as it was. Eight times the largest file the programs make (1000 list
  // slots of 1023-character paths, about 1 MB).
  static constexpr size_t kMaxFileSize = size_t(8) << 20;

  explicit ProfileFiles(size_t capacity = 8);
  ProfileFiles(const ProfileFiles&) = delete;
  ProfileFiles& operator=(const ProfileFiles&) = delete;

  // nullptr (errno set) when there is no readable regular file at the path.
  std::shared_ptr<const ProfileDocument> Load(const std::string& linuxPath);

  // Serializes and replaces the file atomically. False with errno set on failure (EFBIG for a
  // result larger than kMaxFileSize, EILSEQ for a file there that is no profile file), the old
  // file untouched.
  bool Store(const std::string& linuxPath, const ProfileDocument& doc);

  // Load (an empty document when the file does not exist), change, Store. False, with nothing
  // written, when the file exists but cannot be read or is no profile file (EILSEQ, see
  // IsProfileText), or when the store fails.
  bool Update(const std::string& linuxPath, const std::function<void(ProfileDocument&)>& change);

  // Like Update, but `change` tells whether it changed anything; when it did not, nothing is
  // written (and a missing file stays missing).
  bool Modify(const std::string& linuxPath, const std::function<bool(ProfileDocument&)>& change);

  void Clear();

 private:
  std::mutex mutex_;
  storage::TextFileCache files_;
};

// What GetPrivateProfileStringA copies for one key into a buffer of `size` (at least 1)
// characters: the key's value, or `def` (NULL: "") as given when the file, the section or the
// key is missing, cut to size - 1 characters and ended by a NUL. Returns the number of
// characters copied. `files` or `linuxPath` NULL (no machine, a file on no drive): the file is
// missing.
size_t ReadProfileValue(ProfileFiles* files, const std::string* linuxPath, const char* section,
                        const char* key, const char* def, char* buf, size_t size);
// The same from a document at hand (NULL: a missing file).
size_t ReadProfileValue(const ProfileDocument* doc, const char* section, const char* key,
                        const char* def, char* buf, size_t size);

// What WritePrivateProfileStringA does to a file: sets the key to `value` (creating the file
// on its first write); `value` NULL removes the key, `key` NULL removes the section, and
// removing what is not there writes nothing. False (errno set, the file as it was) when the
// file cannot be read or written; `linuxPath` NULL is a file on no drive.
bool WriteProfileValue(ProfileFiles& files, const std::string* linuxPath, const char* section,
                       const char* key, const char* value);

// Many writes of keys (`write` calls ProfileDocument::Set for each, in order) in one replace of the
// file; the same result and failures as WriteProfileValue, the file as it was on a failure.
bool WriteProfileValues(ProfileFiles& files, const std::string* linuxPath,
                        const std::function<void(ProfileDocument&)>& write);

}  // namespace platform::storage
