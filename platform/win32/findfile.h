// Directory searches in the manner of the Windows API: FindFirstFileA, FindNextFileA, FindClose.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(std::intptr_t(-1));

// One entry found: the fields the programs use. cFileName is the name as spelled on disk, in
// the programs' code page.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  char cFileName[MAX_PATH] = {};
  char cAlternateFileName[14] = {};
};

// Searches the folder of `fileName` for entries whose name matches its last component, without
// regard to case; "*" and "?" in that component match as on Windows ("*.*" matches every name).
// The "." and ".." entries are not reported, names are reported in ascending byte order (of
// the code page), and a name too long for cFileName, or one with a character that the code
// page cannot hold, is skipped. A path that ends in a separator, lies on no drive or
// matches nothing gives INVALID_HANDLE_VALUE. Otherwise `data` receives the first entry and the
// handle, to be given to FindClose, continues the search.
HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* data);
// The next entry; FALSE when there is none left.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

namespace platform::win32 {

// Whether the existing file or folder `path` really lies inside the existing folder `folder`
// (Windows paths): with every symbolic link of both resolved, `path` is in `folder` or in one
// of its subfolders. False when either does not exist or lies on no drive.
bool LiesWithinFolder(const std::string& path, const std::string& folder);

}  // namespace platform::win32
