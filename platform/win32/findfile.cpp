#include "platform/win32/findfile.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/files.h"
#include "platform/base/strings.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

namespace {

// A search in progress; the handle is its address, so no table of searches is needed.
struct Search {
  struct Name {
    std::string onDisk;  // the Linux name (UTF-8)
    std::string ansi;    // the same in the programs' code page
  };
  std::string folder;       // Linux folder searched
  std::vector<Name> names;  // matching names, in order
  // Index of the next name to try; it also moves past names that Fill rejects.
  size_t next = 0;
};

// "*" and "?" as Windows matches them in a search's last component, without regard to case.
bool Matches(std::string_view pattern, std::string_view name) {
  // Taken literally, "*.*" would miss names without a dot.
  if (pattern == "*.*") pattern = "*";
  // star is the place of the last "*" in the pattern, resume the end of what it covers in the
  // name. On a mismatch the star takes one more character and matching restarts behind it. For
  // "a*c" and "abcc" the star first covers "b"; the last "c" is then left over, so it grows to
  // "bc" and the match succeeds.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || platform::AsciiLower(pattern[p]) == platform::AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Fill(const std::string& folder, const Search::Name& name, WIN32_FIND_DATAA* data) {
  if (name.ansi.size() >= sizeof data->cFileName) return false;
  std::string full = platform::JoinPath(folder, name.onDisk);
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0) return false;
  WIN32_FIND_DATAA found;
  if (S_ISDIR(st.st_mode)) {
    found.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    found.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (platform::IsReadOnly(full, st)) found.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    const auto size = std::uint64_t(st.st_size);
    found.nFileSizeHigh = DWORD(size >> 32);
    found.nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
  }
  std::memcpy(found.cFileName, name.ansi.c_str(), name.ansi.size() + 1);
  *data = found;
  return true;
}

// Hands out the entries of `search` from its next one on; false when none is left.
bool Advance(Search& search, WIN32_FIND_DATAA* data) {
  while (search.next < search.names.size())
    if (Fill(search.folder, search.names[search.next++], data)) return true;
  return false;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* data) {
  if (!fileName || !data) return INVALID_HANDLE_VALUE;
  std::string path(fileName);
  size_t cut = path.find_last_of("\\/:");
  std::string pattern = cut == std::string::npos ? path : path.substr(cut + 1);
  if (pattern.empty() || pattern == "." || pattern == "..") return INVALID_HANDLE_VALUE;
  auto onDisk = platform::CurrentRun().GetMachine().ToLinuxPath(path);
  if (!onDisk) return INVALID_HANDLE_VALUE;

  auto search = std::make_unique<Search>();
  search->folder = platform::DirName(*onDisk);
  // A name the code page cannot hold has no Windows spelling, and is not listed.
  if (pattern.find_first_of("*?") == std::string::npos) {
    // A plain name: the machine has already matched it against the disk's spelling.
    const std::string name = platform::BaseName(*onDisk);
    if (auto ansi = platform::ExactAnsiFromUtf8(name)) search->names.push_back({name, *ansi});
  } else if (DIR* dir = ::opendir(search->folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const auto ansi = platform::ExactAnsiFromUtf8(name);
      if (ansi && Matches(pattern, *ansi)) search->names.push_back({name, *ansi});
    }
    ::closedir(dir);
    std::sort(search->names.begin(), search->names.end(),
              [](const Search::Name& a, const Search::Name& b) { return a.ansi < b.ansi; });
  }
  if (!Advance(*search, data)) return INVALID_HANDLE_VALUE;
  return search.release();
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  if (!handle || handle == INVALID_HANDLE_VALUE || !data) return FALSE;
  return Advance(*static_cast<Search*>(handle), data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
  // The handle is the object's address, so it must come from FindFirstFileA and not be used again
  // after this.
  delete static_cast<Search*>(handle);
  return TRUE;
}

namespace platform::win32 {

namespace {

// The path with every link resolved; nullopt when it does not exist.
std::optional<std::string> RealPath(const std::string& windowsPath) {
  auto onDisk = CurrentRun().GetMachine().ToLinuxPath(windowsPath);
  if (!onDisk) return std::nullopt;
  char resolved[PATH_MAX];
  if (!::realpath(onDisk->c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

bool LiesWithinFolder(const std::string& path, const std::string& folder) {
  const auto inner = RealPath(path), outer = RealPath(folder);
  if (!inner || !outer) return false;
  // The root already ends in "/", so the separator test below would look one character too far.
  if (*outer == "/") return true;
  // The separator test keeps "/a/bc" from counting as inside "/a/b"; the size test excludes the
  // folder itself and keeps the index in range.
  return inner->size() > outer->size() && inner->compare(0, outer->size(), *outer) == 0 &&
         (*inner)[outer->size()] == '/';
}

}  // namespace platform::win32
