/*
 * Answers Windows system calls from the current run. The run's machine supplies the directories,
 * the version and the mapping of Windows paths to Linux ones; the run's state holds the
 * screensaver flag, the cursor counter and the table of loaded modules. LoadLibraryA puts a handle
 * into that table, GetProcAddress looks exports up through it and FreeLibrary takes it out.
 * Changes of the screensaver flag and the cursor counter are stored first and then passed to the
 * desktop's hosts.
 */
#include "platform/win32/win32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/base/strings.h"
#include "platform/base/trace.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"
#include "platform/win32/ports.h"

using platform::CurrentRun;
using platform::JsonWriter;
using platform::Machine;

namespace {

// The two results count differently: success gives the length without the NUL, a short buffer the
// size with it. For a directory of 10 characters, size 10 returns 11 and copies nothing, size 11
// copies and returns 10. Callers detect failure by a result larger than their size.
UINT CopyDirectory(const std::string& dir, LPSTR buffer, UINT size) {
  if (dir.empty()) return 0;
  UINT needed = UINT(dir.size()) + 1;
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, dir.c_str(), needed);
  return UINT(dir.size());
}

}  // namespace

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return CopyDirectory(CurrentRun().GetMachine().Facts().windowsDir, buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return CopyDirectory(CurrentRun().GetMachine().Facts().systemDir, buffer, size);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  int platformId = CurrentRun().GetMachine().Facts().platformId;
  info->dwPlatformId = DWORD(platformId);
  switch (platformId) {
    case 0:
      info->dwMajorVersion = 3;
      info->dwMinorVersion = 11;
      info->dwBuildNumber = 0;
      break;
    case 2:
      info->dwMajorVersion = 5;
      info->dwMinorVersion = 1;
      info->dwBuildNumber = 2600;
      break;
    // Every id other than 0 and 2 reports version 4.10, while dwPlatformId still carries the
    // machine's own number.
    default:
      info->dwMajorVersion = 4;
      info->dwMinorVersion = 10;
      info->dwBuildNumber = 2222;
      break;
  }
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  return CurrentRun().WindowFinder().FindWindow(className ? className : "",
                                                windowName ? windowName : "");
}

BOOL SystemParametersInfoA(UINT action, UINT param, PVOID pvParam, UINT /*winIni*/) {
  auto& run = CurrentRun();
  run.GetTrace().Record("spi", [&](JsonWriter& w) {
    w.Field("action", action);
    w.Field("param", param);
  });
  // The trace entry is made before this test, so unsupported actions are recorded as well.
  if (action != SPI_SETSCREENSAVERRUNNING) return FALSE;
  auto& state = run.State();
  // The old state has to be handed out before the next line overwrites it.
  if (pvParam) *static_cast<BOOL*>(pvParam) = state.screenSaverRunning ? TRUE : FALSE;
  state.screenSaverRunning = param != 0;
  run.ScreenSaver().ScreenSaverRunningChanged(state.screenSaverRunning);
  return TRUE;
}

int ShowCursor(BOOL show) {
  auto& run = CurrentRun();
  int& count = run.State().cursorCount;
  // `count` refers to the run's state, so the change lasts beyond this call. Calls nest: from 0,
  // two hides give -2, and two shows are needed before the cursor is visible again.
  count += show ? 1 : -1;
  run.GetTrace().Record("cursor", [&](JsonWriter& w) {
    w.Field("show", show != FALSE);
    w.Field("count", count);
  });
  run.Cursor().CursorCountChanged(count);
  return count;
}

// Needs two things for a handle: a regular file at one of the candidate paths, and a built-in
// library with the same file name, compared without ASCII case. No code is loaded from the file
// itself.
HMODULE LoadLibraryA(LPCSTR fileName) {
  auto& run = CurrentRun();
  auto& machine = run.GetMachine();
  auto& state = run.State();
  std::string name = fileName ? fileName : "";
  HMODULE handle = 0;
  // A bare name is searched for as the system does: the program's folder, the system
  // directory, the Windows directory.
  std::vector<std::string> candidates;
  if (name.find_first_of("\\/:") == std::string::npos && !name.empty()) {
    if (const std::string exe = platform::OwnExecutable(); !exe.empty())
      candidates.push_back(platform::JoinPath(platform::DirName(exe), name));
    for (const std::string& dir : {machine.Facts().systemDir, machine.Facts().windowsDir})
      if (!dir.empty())
        if (auto p = machine.ToLinuxPath(dir + "\\" + name)) candidates.push_back(*p);
  } else if (auto p = machine.ToLinuxPath(name)) {
    candidates.push_back(*p);
  }
  // The first candidate that exists decides. If its name matches no built-in library the result is
  // 0, and later folders are not tried.
  for (const auto& path : candidates) {
    if (!platform::IsRegularFile(path)) continue;
    const std::string file = platform::BaseName(path);
    for (size_t i = 0; i < state.builtInLibraries.size(); ++i) {
      if (platform::AsciiIEquals(file, state.builtInLibraries[i].fileName)) {
        // Each successful load gets a new handle, so two loads of one library are freed
        // separately. The table stores an index into builtInLibraries, whose order must therefore
        // not change while handles are in use.
        handle = state.nextModule++;
        state.modules[handle] = i;
        break;
      }
    }
    break;
  }
  run.GetTrace().Record("library", [&](JsonWriter& w) {
    w.Field("op", "load");
    w.Field("path", name);
    w.Field("ok", handle != 0);
  });
  return handle;
}

// The run keeps a library's exports in its own type, which is this one.
static_assert(std::is_same_v<FARPROC, platform::ExportedFunction>);

// An unknown or already freed handle gives nullptr, just like an unknown name.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  auto& run = CurrentRun();
  auto& state = run.State();
  std::string proc = procName ? procName : "";
  FARPROC fn = nullptr;
  if (auto it = state.modules.find(module); it != state.modules.end()) {
    const auto& exports = state.builtInLibraries[it->second].exports;
    if (auto e = exports.find(proc); e != exports.end()) fn = e->second;
  }
  run.GetTrace().Record("library", [&](JsonWriter& w) {
    w.Field("op", "proc");
    w.Field("name", proc);
    w.Field("ok", fn != nullptr);
  });
  return fn;
}

BOOL FreeLibrary(HMODULE module) {
  auto& run = CurrentRun();
  auto& state = run.State();
  auto it = state.modules.find(module);
  bool ok = it != state.modules.end();
  // The name is fetched for the trace before the erase, which invalidates `it`.
  std::string name = ok ? state.builtInLibraries[it->second].fileName : "";
  if (ok) state.modules.erase(it);
  run.GetTrace().Record("library", [&](JsonWriter& w) {
    w.Field("op", "free");
    w.Field("name", name);
    w.Field("ok", ok);
  });
  return ok ? TRUE : FALSE;
}

// stat() follows symbolic links, so a link reports the attributes of its target. A folder gets the
// directory bit alone; the read-only check applies to everything else.
DWORD GetFileAttributesA(LPCSTR fileName) {
  if (!fileName) return INVALID_FILE_ATTRIBUTES;
  auto path = CurrentRun().GetMachine().ToLinuxPath(fileName);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attrs = FILE_ATTRIBUTE_ARCHIVE;
  if (platform::IsReadOnly(*path, st)) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs;
}

BOOL CreateDirectoryA(LPCSTR pathName, void* /*securityAttributes*/) {
  if (!pathName) return FALSE;
  auto path = CurrentRun().GetMachine().ToLinuxPath(pathName);
  if (!path) return FALSE;
  // Creates one level only: mkdir() fails when the parent is missing or the name already exists.
  // The process's umask narrows the mode.
  return ::mkdir(path->c_str(), 0777) == 0 ? TRUE : FALSE;
}
