// What the form library needs from whatever shows it (a back end): the clock, the wait for
// outside events, the screen and the top-level windows, message boxes and the file chooser.
// A back end implements these; the form library reaches them through the program's run
// (platform/run/run.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TForm;

namespace platform::forms {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the program started (virtual in headless runs).
  virtual std::int64_t NowMs() const = 0;
  // Milliseconds since midnight.
  virtual std::int64_t TimeOfDayMs() const = 0;
};

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Called by the message loop when nothing is queued: sleeps until something from outside
  // arrives or `deadlineMs` (absolute, < 0 for none) passes, and delivers what is due.
  virtual void WaitForEvents(std::int64_t deadlineMs) = 0;
  // Delivers what is already due, without waiting.
  virtual void PollEvents() = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The pixel size of the screen that a maximised window covers.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual void WindowCreated(TForm& form) = 0;
  virtual void WindowShown(TForm& form) = 0;
  virtual void WindowHidden(TForm& form) = 0;
  virtual void WindowDestroyed(TForm& form) = 0;
  // Something on the form changed in this rectangle (left, top, right, bottom).
  virtual void WindowInvalidated(TForm& form, int left, int top, int right, int bottom) = 0;
  // One canvas draw on a window has been made; it takes DrawMs to reach the screen.
  virtual void CanvasDrawn(TForm& form) = 0;
};

struct MessageBoxRequest {
  std::string kind;  // "warning", "error", "information", "confirmation", "exception"
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // captions without accelerator marks, left to right
};

class MessageBoxHost {
 public:
  virtual ~MessageBoxHost() = default;
  // Shows the box modally; the index of the pressed button.
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
};

class FileChooserHost {
 public:
  virtual ~FileChooserHost() = default;
  // The open-file chooser titled `title`, offering the choices of `filter` (the form
  // library's "description|pattern;pattern|..." text, see ParseFileFilter in
  // platform/forms/filedialogs.h): the chosen file as a Windows path whose names are spelled
  // as on the Linux file system, in UTF-8 (Machine::ToWindowsPath; TOpenDialog takes it into
  // the programs' code page); nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(const std::string& title,
                                                const std::string& filter) = 0;
};

}  // namespace platform::forms
