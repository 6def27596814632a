#include "platform/win32/profile_api.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/win32/profile.h"

namespace {

using platform::Machine;
using platform::profile::Document;

std::optional<std::string> ProfilePath(Machine& machine, LPCSTR file) {
  std::string name = (file != nullptr && *file != '\0') ? file : "win.ini";
  if (name.find_first_of("\\/:") == std::string::npos)
    name = machine.Facts().windowsDir + "\\" + name;
  return machine.ToLinuxPath(name);
}

DWORD CopyText(std::string_view text, LPSTR buf, DWORD size) {
  const size_t n = std::min<size_t>(text.size(), size - 1);
  if (n > 0) std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return DWORD(n);
}

// The default is returned as given, blanks included: the display's readers pass a single
// blank as the default of a list slot and show it in their missing-file text.
std::string_view DefaultText(LPCSTR def) {
  return def != nullptr ? def : "";
}

DWORD CopyList(const std::vector<std::string>& names, LPSTR buf, DWORD size) {
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  const size_t room = size_t(size) - 2;  // the text before the two closing NULs when cut
  size_t at = 0;
  for (const std::string& name : names) {
    if (at + name.size() + 1 > size_t(size) - 1) {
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
  if (at == 0) buf[1] = '\0';
  return DWORD(at);
}

}  // namespace

namespace platform {
std::optional<std::string> ProfileLinuxPath(LPCSTR file) {
  return ProfilePath(platform::CurrentRun().GetMachine(), file);
}
}  // namespace platform

DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size,
                               LPCSTR file) {
  if (buf == nullptr || size == 0) return 0;
  try {
    Machine& machine = platform::CurrentRun().GetMachine();
    std::shared_ptr<const Document> doc;
    if (std::optional<std::string> path = ProfilePath(machine, file))
      doc = machine.Profiles().Load(*path);
    if (app == nullptr)
      return CopyList(doc ? doc->SectionNames() : std::vector<std::string>(), buf, size);
    if (key == nullptr)
      return CopyList(doc ? doc->KeyNames(app) : std::vector<std::string>(), buf, size);
    if (doc) {
      if (std::optional<std::string_view> value = doc->Find(app, key))
        return CopyText(*value, buf, size);
    }
  } catch (...) {
    // Out of memory or no machine: the caller gets its default, as for a missing file.
  }
  if (app == nullptr || key == nullptr) return CopyList({}, buf, size);
  return CopyText(DefaultText(def), buf, size);
}

BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file) {
  // All three NULL asks to flush a cache; every write here is on disk already.
  if (app == nullptr) return (key == nullptr && value == nullptr) ? TRUE : FALSE;
  try {
    Machine& machine = platform::CurrentRun().GetMachine();
    std::optional<std::string> path = ProfilePath(machine, file);
    if (!path) {
      errno = ENOENT;
      return FALSE;
    }
    platform::profile::FileCache& cache = machine.Profiles();
    bool ok = false;
    if (key == nullptr) {
      ok = cache.Modify(*path, [app](Document& doc) { return doc.EraseSection(app); });
    } else if (value == nullptr) {
      ok = cache.Modify(*path, [app, key](Document& doc) { return doc.EraseKey(app, key); });
    } else {
      ok = cache.Update(*path, [app, key, value](Document& doc) { doc.Set(app, key, value); });
    }
    return ok ? TRUE : FALSE;
  } catch (...) {
    errno = ENOMEM;
    return FALSE;
  }
}
