/*
 * Cleans and checks the names read from the manifest and splits paths, working on the text alone
 * without touching the disk.
 */
#include "installer/manifest.h"

namespace manifest {

std::string TrimListValue(std::string_view value) {
  // The casts below keep bytes from 128 up from counting as negative, and so as blanks, where char
  // is signed.
  size_t begin = 0, end = value.size();
  while (begin < end && static_cast<unsigned char>(value[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(value[end - 1]) < 33) --end;
  return std::string(value.substr(begin, end - begin));
}

bool StaysInFolder(std::string_view name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  if (name.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  // "<=" gives an empty name, or the end after a trailing separator, one pass with an empty part,
  // which is accepted.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    int dots = 0;
    bool onlyDotsAndBlanks = true;
    for (char c : part) {
      if (c == '.') {
        ++dots;
      } else if (c != ' ') {
        onlyDotsAndBlanks = false;
        break;
      }
    }
    // "pics\.. \a" fails at its second part, two dots and a blank; "." has one dot and passes, as
    // does "..a" for its letter.
    if (onlyDotsAndBlanks && dots >= 2) return false;
    start = end + 1;
  }
  return true;
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool IsUsableName(std::string_view name) {
  return StaysInFolder(name) && !HasWildcard(name);
}

std::string FolderPart(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  // "C:\WINDOWS" gives "C:\", to which the installation appends the media folder.
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string FilePart(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string BeforeFirstDot(std::string_view name) {
  // Without a dot, find returns npos and substr keeps the whole name; "a.b.scr" gives "a".
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace manifest
