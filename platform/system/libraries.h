// The system libraries of the emulated machine that programs load at run time. A load
// succeeds when a file of that name exists; the exports are built into the platform.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace platform::system {

// The built-in library a file name stands for ("MPR.DLL", "PASSWORD.CPL"), if any.
std::optional<std::string> BuiltInLibraryFor(const std::string& fileName);
// An export of a built-in library; nullptr when it has none of that name.
FARPROC BuiltInExport(const std::string& library, const std::string& procName);

}  // namespace platform::system

// The exports, with the signatures programs call them by.
// MPR.DLL: shows the password-change dialog for `provider` ("SCRSAVE"); 0 on success.
using PwdChangePasswordA_t = DWORD (*)(LPCSTR provider, HWND owner, DWORD reserved1,
                                       DWORD reserved2);
// PASSWORD.CPL: asks for the screensaver password; TRUE when the right one was entered.
using VerifyScreenSavePwd_t = BOOL (*)(HWND owner);
