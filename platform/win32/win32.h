// The Windows functions the programs call, with the conventions they rely on.
#pragma once

#include "platform/win32/profile_api.h"
#include "platform/win32/types.h"

// Fills `buffer` with the Windows directory and returns its length. 0 when the machine has
// none; when the buffer is too small, the size needed (with the terminating NUL) and the
// buffer untouched.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// Needs dwOSVersionInfoSize == sizeof(OSVERSIONINFOA); FALSE otherwise.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// A top-level window of any program by class and title (either may be null for "any").
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// Only SPI_SETSCREENSAVERRUNNING is supported: the machine's screensaver-running state; the
// previous state goes to *(BOOL*)pvParam when given.
BOOL SystemParametersInfoA(UINT action, UINT param, PVOID pvParam, UINT winIni);

// The display counter of the cursor: shown while it is >= 0. Returns the new count.
int ShowCursor(BOOL show);

// System libraries exist as files in the machine's folders; their exports are built in.
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

DWORD GetFileAttributesA(LPCSTR fileName);
BOOL CreateDirectoryA(LPCSTR pathName, void* securityAttributes);
