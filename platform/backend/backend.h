// The interface between the platform's models and what shows them: the headless back end
// (virtual clock, scripted person, trace, snapshots) or the desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/secret.h"
#include "platform/win32/types.h"

class TForm;
class TMemo;

namespace platform {

namespace media {
class SoundDevice;
}

struct MessageBoxRequest {
  std::string kind;  // "warning", "error", "information", "confirmation", "exception"
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // captions without accelerator marks, left to right
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool IsHeadless() const = 0;

  // Milliseconds since the program started (virtual in headless runs).
  virtual std::int64_t NowMs() const = 0;
  // Milliseconds since midnight.
  virtual std::int64_t TimeOfDayMs() const = 0;

  // Called by the message loop when nothing is queued: sleeps until something from outside
  // arrives or `deadlineMs` (absolute, < 0 for none) passes, and delivers what is due.
  virtual void WaitForEvents(std::int64_t deadlineMs) = 0;
  // Delivers what is already due, without waiting.
  virtual void PollEvents() = 0;

  // One canvas draw on a window has been made; it takes DrawMs to reach the screen.
  virtual void CanvasDrawn(TForm& form) = 0;

  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // Top-level windows.
  virtual void WindowCreated(TForm& form) = 0;
  virtual void WindowShown(TForm& form) = 0;
  virtual void WindowHidden(TForm& form) = 0;
  virtual void WindowDestroyed(TForm& form) = 0;
  // Something on the form changed in this rectangle (left, top, right, bottom).
  virtual void WindowInvalidated(TForm& form, int left, int top, int right, int bottom) = 0;
  // Finds a top-level window of any program by class and title; 0 when there is none.
  virtual HWND FindWindow(std::string_view className, std::string_view title) = 0;

  // Modal dialogs. Return the index of the pressed button.
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  // The password dialog: nullopt when cancelled.
  virtual std::optional<SecretString> AskPassword() = 0;
  // The password-change dialog (new password typed twice alike): nullopt when cancelled.
  virtual std::optional<SecretString> AskNewPassword() = 0;
  // The open-file chooser titled `title`, offering the choices of `filter` (the form
  // library's "description|pattern;pattern|..." text, see ParseFileFilter in
  // platform/forms/filedialogs.h): the chosen file as a Windows path, nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(const std::string& title,
                                                const std::string& filter) = 0;

  virtual std::unique_ptr<media::SoundDevice> CreateSoundDevice() = 0;

  // The display cursor counter changed (the cursor shows while it is >= 0).
  virtual void CursorCountChanged(int count) = 0;
  // SystemParametersInfoA action 97.
  virtual void ScreenSaverRunningChanged(bool running) = 0;

  // The printer text device and what it prints (platform/printer). The defaults (in
  // platform/printer/backend_printing.cpp) wrap by the fixed character rule of
  // printer::MemoColumns and print through CUPS (printer::PrintThroughCups).
  //
  // The lines `memo` shows, a long line wrapped at the memo's width as the screen shows it.
  virtual std::vector<std::string> MemoDisplayLines(const TMemo& memo);
  // Prints `lines` as one plain-text job on the default printer, one printed line each. False
  // with the reason in *error when there is no default printer or the job is refused.
  virtual bool PrintText(const std::vector<std::string>& lines, std::string* error);
};

class Machine;
// Chooses and creates the back end: VISTA_BACKEND, else desktop when DISPLAY is set, else
// headless.
std::unique_ptr<Backend> CreateBackend(Machine& machine);

}  // namespace platform
