// The headless back end: a virtual clock that moves only while the program waits (and by
// DrawMs for each canvas draw), a scripted person, trace records, snapshots and dumps.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/backend/backend.h"
#include "platform/backend/headless/script.h"
#include "platform/machine/machine.h"

class TComponent;

namespace platform::shared {
struct InputEvent;
}

namespace platform::headless {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(Machine& machine, Trace& trace, Script script);

  std::int64_t NowMs() const override { return now_; }
  std::int64_t TimeOfDayMs() const override;
  void WaitForEvents(std::int64_t deadlineMs) override;
  void PollEvents() override;
  void CanvasDrawn(TForm& form) override;
  int ScreenWidth() const override { return machine_.Facts().screenWidth; }
  int ScreenHeight() const override { return machine_.Facts().screenHeight; }

  void WindowCreated(TForm& form) override;
  void WindowShown(TForm&) override {}
  void WindowHidden(TForm&) override {}
  void WindowDestroyed(TForm& form) override;
  void WindowInvalidated(TForm&, int, int, int, int) override {}
  HWND FindWindow(std::string_view className, std::string_view title) override;

  int ShowMessageBox(const forms::MessageBoxRequest& request) override;
  std::optional<SecretString> AskPassword() override;
  // The next `answer newpassword`; when `askOld`, first the old password from the next
  // `answer password`.
  std::optional<system::PasswordChange> AskNewPassword(bool askOld) override;
  // The next `answer file`: a Windows path, or "cancel".
  std::optional<std::string> ChooseFile(const std::string& title,
                                        const std::string& filter) override;

  std::unique_ptr<media::SoundDevice> CreateSoundDevice() override;
  void CursorCountChanged(int) override {}
  void ScreenSaverRunningChanged(bool) override {}
  // The fixed character rule of printer::MemoColumns.
  std::vector<std::string> MemoDisplayLines(const TMemo& memo) override;
  // "print" records: start, a line each, end; with no default printer (machine.ini
  // [Printer] Default=0) one "fail" record and the reason.
  bool PrintText(const std::vector<std::string>& lines, std::string* error) override;

  // Runs `callback` when virtual time reaches `at`; returns an id for Cancel.
  int ScheduleAt(std::int64_t at, std::function<void()> callback);
  void Cancel(int id);

 private:
  void RunDue();
  void RunAction(const ScriptAction& action);
  // A person's input to the frontmost form (the active one, else the main form).
  void PostInput(const shared::InputEvent& event);
  std::optional<std::string> TakeAnswer(const std::string& kind);
  // Ends the run with `code` after its last record (EndOfRun).
  [[noreturn]] void EndRun(int code);
  [[noreturn]] void Stuck(const std::string& dialog);
  void Dump();
  void Snapshot(const std::string& path);
  void ScriptError(const ScriptAction& action, const std::string& why);
  void ScriptError(int line, const std::string& why);
  // Posts a person's action on a control of the frontmost form; it runs from the loop. A
  // disabled control, or one that does not take it (`act` false), gets a "script" record
  // instead ("cannot <what>").
  void PostControlAction(const ScriptAction& action, const std::string& controlName,
                         const std::string& what, std::function<bool(TComponent&)> act);

  Machine& machine_;
  Trace& trace_;
  Script script_;
  size_t nextAction_ = 0;
  std::int64_t now_ = 0;
  struct Scheduled {
    std::int64_t at;
    std::function<void()> callback;
  };
  std::map<int, Scheduled> scheduled_;
  int nextScheduleId_ = 1;
  bool running_ = false;  // re-entrance guard for RunDue
};

}  // namespace platform::headless
