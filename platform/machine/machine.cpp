/*
 * Keeps an emulated Windows machine in one Linux folder and translates paths between the two
 * systems. Construction fixes the folder's absolute path, fills a missing or empty folder with
 * defaults, then reads machine.ini into the facts, whose drive table both path translations
 * search. ToLinuxPath goes from a drive letter to its folder and matches names on disk without
 * regard to case; ToWindowsPath goes back by finding the deepest drive folder that holds the path.
 * ToLinuxPath relies on ToWindowsPath for paths without a drive, so the facts must be read before
 * either is called. Destruction removes this process's window list entries.
 */
#include "platform/machine/machine.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/base/strings.h"
#include "platform/storage/profile_files.h"
#include "platform/storage/registry_file.h"

namespace platform {

namespace {

// Written only by CreateDefaults. The values here are repeated as fallbacks in ReadFacts and
// MachineFacts, so a default changed in one place must be changed in the others, or a missing key
// no longer takes the value shown. TimeOfDay's 36000000 ms is 10:00.
const char kDefaultMachineIni[] =
    "; The machine's facts. A missing key takes the default shown here.\r\n"
    "[Machine]\r\n"
    "; What GetWindowsDirectoryA and GetSystemDirectoryA report; empty makes the call fail.\r\n"
    "WindowsDir=C:\\WINDOWS\r\n"
    "SystemDir=C:\\WINDOWS\\SYSTEM\r\n"
    "; GetVersionExA's platform: 0 Win32s, 1 Windows 9x, 2 NT.\r\n"
    "Platform=1\r\n"
    "[Drives]\r\n"
    "; A folder, relative to the machine folder or absolute.\r\n"
    "C=drive_c\r\n"
    "Z=/\r\n"
    "[Screen]\r\n"
    "; The headless screen, and the time one canvas draw takes to reach the screen.\r\n"
    "Width=1024\r\n"
    "Height=768\r\n"
    "; Headless monitors, the first primary (without it one of Width x Height at 0,0):\r\n"
    ";Monitors=1920x1080+0+0,1280x1024+1920+0\r\n"
    "; Headless: the screen's resolution, which the dialogs follow (96: as designed).\r\n"
    ";Dpi=96\r\n"
    "DrawMs=2\r\n"
    "[Clock]\r\n"
    "; Headless: the time of day when a program starts, ms since midnight.\r\n"
    "TimeOfDay=36000000\r\n"
    "[Printer]\r\n"
    "; Headless: 0 means there is no default printer.\r\n"
    "Default=1\r\n";

// The stand-ins for the system libraries: their presence is what makes a load succeed.
const char kLibraryMarker[] =
    "This file stands for a system library of the emulated machine. Its functions are built\n"
    "into the platform; deleting this file makes loading the library fail.\n";

// Falls back to the root when getcwd fails, for example because the current folder has been
// deleted, so callers get an absolute path either way.
std::string CurrentFolder() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) return buf;
  return "/";
}

std::string Absolute(std::string path) {
  if (path.empty() || path[0] != '/') path = JoinPath(CurrentFolder(), path);
  return path;
}

// Lexical clean-up of a Linux path: no ".", "..", or repeated "/".
std::string Normalize(std::string_view path) {
  // The parts act as a stack: ".." pops the last one and is ignored at the root. "/a/./b//../c"
  // gives "/a/c", and "/.." gives "/".
  std::vector<std::string_view> parts;
  for (auto piece : SplitAny(path, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  return out.empty() ? "/" : out;
}

// realpath resolves symbolic links but fails for a path that does not exist; such a path gets the
// lexical clean-up instead. Neither result ends in "/" unless it is the root itself, which
// Drive::folder requires.
std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return Normalize(path);
}

bool FolderIsEmpty(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  // A folder that cannot be opened counts as not empty, so the constructor does not write defaults
  // into it.
  if (!d) return false;
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

// Finds `name` in `folder` without regard to case; the exact spelling wins.
std::optional<std::string> MatchEntry(const std::string& folder, std::string_view name) {
  std::string exact = JoinPath(folder, std::string(name));
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as an existing name.
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    // When several entries differ only in case and none is the exact spelling, the first one
    // readdir returns wins.
    if (AsciiIEquals(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Reads a value of machine.ini; a trailing "; comment" after the value is dropped, so the
// file may be annotated the way people annotate such files.
std::optional<std::string> FactValue(const storage::ProfileDocument& doc, std::string_view section,
                                     std::string_view key) {
  auto v = doc.Get(section, key);
  if (!v) return v;
  // "1024 ; wide" gives "1024". The cut is made at the first semicolon, so a value cannot contain
  // one, and a value that is only a comment becomes empty.
  size_t semi = v->find(';');
  if (semi != std::string::npos)
    *v = std::string(TrimSpaceTab(std::string_view(*v).substr(0, semi)));
  return v;
}

int FactInt(const storage::ProfileDocument& doc, std::string_view section, std::string_view key,
            int def) {
  auto v = FactValue(doc, section, key);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  long long n = std::strtoll(v->c_str(), &end, 10);
  // The whole value must be a number that fits an int: "12ms", "abc" and 99999999999 all give the
  // default instead of a partial or clipped value.
  if (errno != 0 || end == v->c_str() || *end != '\0' || n < INT_MIN || n > INT_MAX) return def;
  return int(n);
}

}  // namespace

std::string DefaultMachineFolder() {
  // A variable set to nothing counts as not set. The folder may be relative; Machine's constructor
  // makes it absolute.
  if (const char* env = std::getenv("VISTA_MACHINE"); env && *env) return env;
  // A relative XDG_DATA_HOME is invalid (the XDG rules): the default takes its place.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return JoinPath(xdg, "vistaloop");
  // Never a folder that others can create first (such as one under /tmp): without a home
  // there is no machine folder.
  const std::string home = HomeFolder();
  // Callers must test for this empty result, because Machine's constructor would take an empty
  // name as relative to the current folder.
  if (home.empty()) return {};
  return JoinPath(home, ".local/share/vistaloop");
}

// The folder is made absolute once, so a later change of the current folder does not move the
// machine.
Machine::Machine(std::string folder) : folder_(Normalize(Absolute(std::move(folder)))) {
  // Must come before ReadFacts, which reads the machine.ini made here. A folder with anything in
  // it is left alone, so a library marker the user deleted stays deleted.
  if (!IsDirectory(folder_) || FolderIsEmpty(folder_)) CreateDefaults();
  ReadFacts();
  profiles_ = std::make_unique<storage::ProfileFiles>();
  registry_ = std::make_unique<storage::RegistryFile>(RegistryPath());
}

Machine::~Machine() {
  RemoveWindowEntries();
}

void Machine::CreateDefaults() {
  MakeDirectories(folder_);
  std::string windows = JoinPath(folder_, "drive_c/WINDOWS");
  std::string system = JoinPath(windows, "SYSTEM");
  MakeDirectories(system);
  ReplaceFileAtomically(JoinPath(folder_, "machine.ini"), kDefaultMachineIni);
  ReplaceFileAtomically(JoinPath(system, "MPR.DLL"), kLibraryMarker);
  ReplaceFileAtomically(JoinPath(system, "PASSWORD.CPL"), kLibraryMarker);
  ReplaceFileAtomically(RegistryPath(), "REGEDIT4\r\n\r\n", storage::kRegistryFileOptions);
}

void Machine::ReadFacts() {
  // A file that cannot be read is treated as an empty one, so each fact takes its default.
  auto bytes = ReadWholeFile(JoinPath(folder_, "machine.ini"), size_t(1) << 20);
  storage::ProfileDocument doc = storage::ProfileDocument::Parse(bytes ? *bytes : std::string());
  // A key that is present but empty replaces the default with an empty string, unlike the numbers,
  // where FactInt turns empty into the default.
  if (auto v = FactValue(doc, "Machine", "WindowsDir")) facts_.windowsDir = *v;
  if (auto v = FactValue(doc, "Machine", "SystemDir")) facts_.systemDir = *v;
  facts_.platformId = FactInt(doc, "Machine", "Platform", 1);
  facts_.screenWidth = std::max(1, FactInt(doc, "Screen", "Width", 1024));
  facts_.screenHeight = std::max(1, FactInt(doc, "Screen", "Height", 768));
  facts_.monitors = SingleMonitor(facts_.screenWidth, facts_.screenHeight);
  // A list that cannot be read is as if it were not there.
  if (auto v = FactValue(doc, "Screen", "Monitors"); v && !v->empty())
    if (auto layout = ParseMonitors(*v)) facts_.monitors = *layout;
  // The primary monitor has the last word on the screen size. With a valid Monitors list, Width
  // and Height no longer count; without one, this gives back the same values.
  facts_.screenWidth = facts_.monitors.Primary().Width();
  facts_.screenHeight = facts_.monitors.Primary().Height();
  facts_.dpi = FactInt(doc, "Screen", "Dpi", 96);
  if (facts_.dpi <= 0) facts_.dpi = 96;
  facts_.drawMs = std::max(0, FactInt(doc, "Screen", "DrawMs", 2));
  facts_.timeOfDayMs = FactInt(doc, "Clock", "TimeOfDay", 36000000);
  facts_.defaultPrinter = FactInt(doc, "Printer", "Default", 1) != 0;
  facts_.tracePauses = FactInt(doc, "Trace", "Pauses", 0) != 0;

  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string key(1, letter);
    std::optional<std::string> v = FactValue(doc, "Drives", key);
    // Only C and Z exist without being listed. "C=" with no value is present but empty, so it
    // removes the drive.
    if (!v) {
      if (letter == 'C') v = "drive_c";
      if (letter == 'Z') v = "/";
    }
    if (!v || v->empty()) continue;
    std::string path = (*v)[0] == '/' ? *v : JoinPath(folder_, *v);
    // Canonical here lets ToWindowsPath compare folders with canonical paths as plain text.
    facts_.drives.push_back(Drive{letter, Canonical(path)});
  }
}

std::string Machine::RegistryPath() const {
  return JoinPath(folder_, "user.reg");
}
std::string Machine::WindowListFolder() const {
  return JoinPath(folder_, "run/windows");
}

storage::ProfileFiles& Machine::Profiles() {
  return *profiles_;
}
storage::RegistryFile& Machine::Registry() {
  return *registry_;
}

std::optional<std::string> Machine::ToLinuxPath(std::string_view windowsPath) const {
  // Linux names are UTF-8; the rest of the way is in their spelling.
  std::string path = Utf8FromAnsi(windowsPath);
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.empty()) return std::nullopt;

  char letter = 0;
  std::string rest;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    letter = AsciiUpper(path[0]);
    rest = path.substr(2);
  } else if (path.rfind("\\\\", 0) == 0) {
    return std::nullopt;  // network names lie on no drive
  } else {
    std::string here = ToWindowsPath(CurrentFolder());
    letter = here[0];
    rest = path[0] == '\\' ? path : here.substr(2) + "\\" + path;
  }

  const Drive* drive = nullptr;
  for (const auto& d : facts_.drives)
    if (d.letter == letter) drive = &d;
  if (!drive) return std::nullopt;

  std::vector<std::string_view> parts;
  for (auto piece : SplitAny(rest, "\\")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the drive's root
      continue;
    }
    parts.push_back(piece);
  }

  // Most paths are spelled as on disk: one lstat of the whole path tells.
  std::string exact = drive->folder;
  for (auto piece : parts) exact = JoinPath(exact, std::string(piece));
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0) return exact;

  // The slow way, one component at a time. With WINDOWS on disk, "C:\windows\New\a.txt" gives
  // WINDOWS/New/a.txt under the drive's folder: the first name takes the disk's spelling, and the
  // search stops at the first one not found.
  std::string current = drive->folder;
  bool onDisk = true;
  for (auto piece : parts) {
    std::string name(piece);
    if (onDisk) {
      if (auto found = MatchEntry(current, piece)) {
        name = *found;
      } else {
        onDisk = false;  // the rest does not exist yet: keep the names as given
      }
    }
    current = JoinPath(current, name);
  }
  return current;
}

std::string Machine::ToWindowsPath(std::string_view linuxPath) const {
  std::string path = Absolute(std::string(linuxPath));
  path = PathExists(path) ? Canonical(path) : Normalize(path);
  const Drive* best = nullptr;
  for (const auto& d : facts_.drives) {
    const std::string& f = d.folder;
    // The character after the prefix must be "/", so that "/m/drive_c" does not claim
    // "/m/drive_cx".
    bool inside =
        f == "/" || path == f ||
        (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/');
    // The longest folder wins, so a file under drive_c is on C although Z, at "/", holds it too.
    // For equal folders the earlier letter stays.
    if (inside && (!best || f.size() > best->folder.size())) best = &d;
  }
  if (!best) return "Z:\\" + path.substr(1);
  std::string rest = best->folder == "/"
                         ? path.substr(1)
                         : (path.size() > best->folder.size() ? path.substr(best->folder.size() + 1)
                                                              : std::string());
  for (char& c : rest)
    if (c == '/') c = '\\';
  return std::string(1, best->letter) + ":\\" + rest;
}

void Machine::RemoveWindowEntries() {
  std::string folder = WindowListFolder();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  // The dot ends the process number: process 12 removes "12.1" but not "123.1".
  std::string prefix = std::to_string(::getpid()) + ".";
  std::vector<std::string> mine;
  while (dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) mine.push_back(e->d_name);
  ::closedir(d);
  // Deleting waits until the listing is finished, since removing entries during readdir can affect
  // what it returns.
  for (const auto& name : mine) ::unlink(JoinPath(folder, name).c_str());
}

}  // namespace platform
