// The system libraries of the emulated machine that programs load at run time: MPR.DLL and
// PASSWORD.CPL. A load succeeds when a file of that name exists; the exports are built into the
// platform and registered with LoadLibraryA when a program's run is put together.
#pragma once

#include <string_view>

#include "platform/run/run.h"
#include "platform/win32/types.h"

namespace platform {
class Machine;
}

namespace platform::system {

void RegisterSystemLibraries(SystemState& state);

// Whether the display on `machine` ends only when the screensaver password is typed: a machine
// of the Windows 9x family (NT's first press ends it), the password in use, and one kept.
bool DisplayEndsOnPassword(Machine& machine);
// Whether `password` is the screensaver password kept on `machine` (false when none is kept).
bool IsScreenSaverPassword(Machine& machine, std::string_view password);

}  // namespace platform::system

// The exports, with the signatures programs call them by.
// MPR.DLL: shows the password-change dialog for `provider` ("SCRSAVE"); 0 on success.
using PwdChangePasswordA_t = DWORD (*)(LPCSTR provider, HWND owner, DWORD reserved1,
                                       DWORD reserved2);
// PASSWORD.CPL: asks for the screensaver password; TRUE when the right one was entered.
using VerifyScreenSavePwd_t = BOOL (*)(HWND owner);
