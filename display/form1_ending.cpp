// The end of the display: the first key or mouse-button press, after the screensaver password
// where the system asks for one.
#include <cstring>
#include <exception>
#include <utility>

#include "common/system_files.h"
#include "display/form1.h"
#include "platform/forms/forms.h"
#include "platform/forms/registry.h"
#include "platform/system/libraries.h"
#include "platform/win32/win32.h"

namespace {

bool IsInputMessage(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TForm1::IsWindowsNT() {
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return false;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void TForm1::deactivate(MSG& msg, bool& /*handled*/) {
  if (State.InputCheckBusy) return;
  State.InputCheckBusy = IsInputMessage(msg.message);
  if (State.InputCheckBusy) {
    // The password dialog dispatches messages in a loop of its own, behind which the slideshow
    // goes on: a tick there runs in full even when the press came during a slide (it cannot
    // nest further, as the input check does not).
    struct SlideLevel {
      bool& running;
      bool outer;
      ~SlideLevel() { running = outer; }
    } level{slideRunning_, std::exchange(slideRunning_, false)};
    try {
      if (IsWindowsNT())
        EndDisplay();
      else
        CheckPasswordAndEnd();
    } catch (const std::exception&) {
      // A check that could not be made (out of memory, say) is a password not given: the
      // display goes on, silently, and the next press checks again.
    }
  }
  State.InputCheckBusy = false;
}

void TForm1::CheckPasswordAndEnd() {
  TRegistry registry;
  registry.RootKey = HKEY_CURRENT_USER;
  if (!registry.OpenKey("Control Panel\\desktop", false)) {
    EndDisplay();
    return;
  }
  bool usePassword = false;
  if (registry.ValueExists("ScreenSaveUsePassword")) {
    try {
      usePassword = registry.ReadInteger("ScreenSaveUsePassword") != 0;
    } catch (const ERegistryException&) {
      // A value that is there but holds no integer: the user meant to have a password.
      usePassword = true;
    }
  }
  if (!usePassword) {
    EndDisplay();
  } else {
    // The cursor is hidden again and the library freed however the check ends.
    ShowCursor(TRUE);
    HMODULE library = 0;
    struct AfterCheck {
      HMODULE& library;
      ~AfterCheck() {
        if (library) FreeLibrary(library);
        ShowCursor(FALSE);
      }
    } afterCheck{library};
    library = LoadLibraryA(system_files::SystemLibraryPath("PASSWORD.CPL").c_str());
    auto verify = library ? reinterpret_cast<VerifyScreenSavePwd_t>(
                                GetProcAddress(library, "VerifyScreenSavePwd"))
                          : nullptr;
    if (!verify) {
      EndDisplay();
    } else if (verify(Handle())) {
      EndDisplay();
    }
  }
  registry.CloseKey();
}

void TForm1::EndDisplay() {
  Timer1->SetEnabled(false);
  State.SlideDone = true;
  if (MediaPlayer1->Mode() == mpPlaying) MediaPlayer1->Stop();
  BOOL previous = FALSE;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0);
  Close();
}
