// The private-profile pair of the Windows API, on the emulated machine's files.
//
// `file` is a Windows path; a bare file name (no "\", "/" or ":") lies in the Windows
// directory, and NULL stands for win.ini there. The files are read and written through the
// machine's storage::ProfileFiles, with the reading rules of storage::ProfileDocument.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

// Copies the value of `key` in section `app` into `buf` (at most size - 1 characters, then a
// NUL) and returns the number of characters copied. When the file, the section or the key is
// missing, copies `def` (NULL: "") as given. With `key` NULL: the section's
// key names, with `app` NULL: the file's section names, each followed by a NUL and the list by
// one more; a list that does not fit is cut, ends in two NULs and gives size - 2.
namespace platform::win32 {
// The Linux file of a profile file name (a bare name lies in the Windows directory); nullopt
// when it lies on no drive.
std::optional<std::string> ProfileLinuxPath(LPCSTR file);
}  // namespace platform::win32

DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size,
                               LPCSTR file);

// Sets `key` in section `app` to `value` and writes the file at once (creating it on the first
// write). `value` NULL removes the key, `key` NULL removes the section; removing what is not
// there changes nothing. FALSE when the file cannot be written (or read first); the file is
// then as it was.
BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file);
