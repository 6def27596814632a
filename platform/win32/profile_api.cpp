/*
 * Serves the Windows INI-file calls from the current run's machine. A file name is first turned
 * into a Linux path, and the read or write then goes through the machine's profile files. Single
 * values are left to the storage helpers, while lists of section or key names are packed here by
 * CopyList. Exceptions stop at the two API functions, whose callers expect a plain return value.
 */
#include "platform/win32/profile_api.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/storage/profile_files.h"

namespace {

using platform::Machine;
using platform::storage::ProfileDocument;

// NULL and "" both mean win.ini. A colon counts as a path sign too, so "C:app.ini" is left as
// given while "app.ini" gets the Windows directory in front.
std::optional<std::string> ProfilePath(Machine& machine, LPCSTR file) {
  std::string name = (file != nullptr && *file != '\0') ? file : "win.ini";
  if (name.find_first_of("\\/:") == std::string::npos)
    name = machine.Facts().windowsDir + "\\" + name;
  return machine.ToLinuxPath(name);
}

// Packs the names one after the other. The returned length counts the NUL behind each name but not
// the closing one.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buf, DWORD size) {
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  const size_t room = size_t(size) - 2;  // the text before the two closing NULs when cut
  size_t at = 0;
  for (const std::string& name : names) {
    // A name must leave one byte for the closing NUL. With size 8, "abc" fills 0 to 3, "def" would
    // need 4 + 4 > 7, so "de" is copied, bytes 6 and 7 become NUL and 6 is returned.
    if (at + name.size() + 1 > size_t(size) - 1) {
      // `at` can already be room + 1 after an exact fit; the inner min keeps the unsigned
      // subtraction from wrapping.
      const size_t part = std::min(name.size(), room - std::min(room, at));
      std::memcpy(buf + at, name.data(), part);
      buf[room] = '\0';
      buf[room + 1] = '\0';
      return DWORD(room);
    }
    std::memcpy(buf + at, name.data(), name.size());
    at += name.size();
    buf[at++] = '\0';
  }
  buf[at] = '\0';
  // An empty list still ends in two NULs; the size check at the top guarantees the second byte.
  if (at == 0) buf[1] = '\0';
  return DWORD(at);
}

}  // namespace

namespace platform::win32 {
std::optional<std::string> ProfileLinuxPath(LPCSTR file) {
  return ProfilePath(platform::CurrentRun().GetMachine(), file);
}
}  // namespace platform::win32

DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size,
                               LPCSTR file) {
  if (buf == nullptr || size == 0) return 0;
  std::optional<std::string> path;
  try {
    Machine& machine = platform::CurrentRun().GetMachine();
    path = ProfilePath(machine, file);
    if (app != nullptr && key != nullptr)
      return DWORD(platform::storage::ReadProfileValue(&machine.Profiles(), path ? &*path : nullptr,
                                                       app, key, def, buf, size));
    std::shared_ptr<const ProfileDocument> doc;
    if (path) doc = machine.Profiles().Load(*path);
    if (app == nullptr)
      return CopyList(doc ? doc->SectionNames() : std::vector<std::string>(), buf, size);
    return CopyList(doc ? doc->KeyNames(app) : std::vector<std::string>(), buf, size);
  } catch (...) {
    // Out of memory or no machine: the caller gets its default, as for a missing file.
  }
  // Reached only after an exception, so it works without a machine or a path.
  if (app == nullptr || key == nullptr) return CopyList({}, buf, size);
  return DWORD(platform::storage::ReadProfileValue(nullptr, nullptr, app, key, def, buf, size));
}

BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file) {
  // All three NULL asks to flush a cache; every write here is on disk already.
  if (app == nullptr) return (key == nullptr && value == nullptr) ? TRUE : FALSE;
  try {
    Machine& machine = platform::CurrentRun().GetMachine();
    std::optional<std::string> path = ProfilePath(machine, file);
    return platform::storage::WriteProfileValue(machine.Profiles(), path ? &*path : nullptr, app,
                                                key, value)
               ? TRUE
               : FALSE;
  } catch (...) {
    errno = ENOMEM;
    return FALSE;
  }
}
