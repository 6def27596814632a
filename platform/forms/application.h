// The application object: the one message loop of a program, its hook, its forms and timers.
// Together with the machine it owns all process-wide state.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/win32/types.h"

using TMessageEvent = std::function<void(MSG& msg, bool& handled)>;

class TApplication {
 public:
  TApplication();
  ~TApplication();

  void Initialize();
  bool Initialized() const { return initialized_; }
  std::string Title;
  bool ShowMainForm = true;
  TMessageEvent OnMessage;

  // The program file as a Windows path.
  std::string ExeName() const;

  // Creates a form of type F (constructed with the application as owner), runs its OnCreate
  // and shows it when it was designed visible. The first form created is the main form.
  template <typename F>
  F* CreateForm() {
    auto form = std::make_unique<F>(nullptr);
    F* raw = form.get();
    Adopt(std::move(form));
    return raw;
  }

  TForm* MainForm() const { return mainForm_; }
  const std::vector<TForm*>& Forms() const { return formOrder_; }
  TForm* FindForm(const std::string& name) const;
  // The form a person's input goes to: the modal one, else the last shown visible form.
  TForm* ActiveForm() const;

  // Runs the message loop until the main form closes.
  void Run();
  // Dispatches every message waiting for the program, then returns.
  void ProcessMessages();
  // What a system dialog's own loop does: dispatches every waiting message without the hook.
  void DispatchWaitingWithoutHook();
  // Takes one message (waiting for it when none is due) and dispatches it.
  void HandleMessage();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Whether key `vk` is held, as the key messages taken from the queue so far tell.
  bool KeyIsDown(WPARAM vk) const { return keysDown_.count(vk) > 0; }

  // Shows the standard error box for an exception that a handler did not catch.
  void HandleException(const std::exception& e);
  void ShowException(const std::string& message);

  // Message plumbing.
  void PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Posts a message to `hwnd` whose dispatch runs `callback` (what a person's click on a
  // control turns into); dropped when the window is gone by then.
  void PostCallback(HWND hwnd, std::function<void()> callback);
  HWND AllocateHandle(TMessageTarget* target);
  void ReleaseHandle(HWND handle);
  TMessageTarget* TargetOf(HWND handle) const;

  // When the next timer is due (ms on the back end's clock), -1 when none runs.
  std::int64_t NextTimerDueMs() const { return NextTimerDue(); }

  // Timers (used by TTimer): the count-down starts now.
  void StartTimer(HWND handle, unsigned intervalMs);
  void StopTimer(HWND handle);

  // The form closed: forget it; the main form's closing ends the loop.
  void FormClosed(TForm& form);
  void FormShown(TForm& form);

  // Destroys every form and forgets the loop's state (the end of a program; tests start
  // afresh with it).
  void Shutdown();
  void ResetForTests() { Shutdown(); }

  // The pixel size of the screen that a maximised window covers.
  int ScreenWidth() const;
  int ScreenHeight() const;

 private:
  void Adopt(std::unique_ptr<TForm> form);
  bool PeekMessage(MSG& msg);
  void Dispatch(MSG& msg);
  void ProcessMessage(MSG& msg);
  void NoteKeyState(const MSG& msg);
  std::int64_t NextTimerDue() const;

  struct TimerState {
    unsigned interval = 1000;
    std::int64_t due = 0;
  };

  bool initialized_ = false;
  bool terminated_ = false;
  std::deque<MSG> queue_;
  std::map<HWND, TMessageTarget*> targets_;
  std::map<HWND, TimerState> timers_;
  std::map<LPARAM, std::function<void()>> callbacks_;
  std::set<WPARAM> keysDown_;
  LPARAM nextCallback_ = 1;
  HWND nextHandle_ = 0x100;
  std::vector<std::unique_ptr<TForm>> forms_;
  std::vector<TForm*> formOrder_;
  std::vector<TForm*> shownOrder_;
  TForm* mainForm_ = nullptr;
};

// The application object of this process.
extern TApplication* const Application;
