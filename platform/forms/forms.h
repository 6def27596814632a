// The form library's forms and the application object: a top-level window with its controls
// (TForm), and the one message loop of a program with its hook, its forms and timers
// (TApplication, the object Application). The application and the program's run
// (platform/run/run.h) own all process-wide state.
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

#include "platform/forms/classes.h"
#include "platform/forms/controls.h"
#include "platform/forms/graphics.h"
#include "platform/graphics/surface.h"
#include "platform/win32/types.h"

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poScreenCenter };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;

class TForm : public TControl, public TMessageTarget {
 public:
  // `className` is the window class ("TForm1"); the form object's name is `name` ("Form1").
  TForm(TComponent* owner, std::string name, std::string className);
  ~TForm() override;

  const std::string& ClassName() const { return className_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool KeyPreview = false;
  // How the window is framed and placed; back ends show them, the model only keeps them.
  TFormBorderStyle BorderStyle = bsSizeable;
  TFormStyle FormStyle = fsNormal;
  TWindowState WindowState = wsNormal;
  TPosition Position = poDesigned;
  int BorderIcons = biSystemMenu | biMinimize | biMaximize;
  // Borderless, on top of the others and maximised: the form covers the screen (the display),
  // and shows the screen's pixels 1:1; every other form is a dialog, which follows the screen's
  // resolution (platform/graphics/dialog_scale.h).
  bool CoversScreen() const {
    return BorderStyle == bsNone && FormStyle == fsStayOnTop && WindowState == wsMaximized;
  }
  TFont Font;
  HWND Handle() const { return handle_; }

  // Showing and hiding is what a window does; TControl's Visible mirrors it. A form placed
  // poScreenCenter is centred on the screen each time it is shown. The bounds are those of
  // the client area; the frame is the back end's.
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Closes the window: OnClose decides (caHide by default); the main form's closing ends the
  // program, another form is hidden. A modal form instead ends its modal showing with
  // mrCancel.
  void Close();
  // Shows the form modally: runs the message loop until ModalResult is set (Close sets
  // mrCancel), then hides the form and returns the result. Input goes to it meanwhile.
  int ShowModal();
  bool Modal() const { return modal_; }
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // Controls in stacking order, back to front.
  const std::vector<TControl*>& Controls() const { return controls_; }
  void BringControlToFront(TControl& control);

  // The window's pixels. Control changes invalidate areas; the loop repaints them (WM_PAINT)
  // when nothing else waits.
  platform::Surface& Surface();
  TCanvas* Canvas() { return &canvas_; }
  void InvalidateRect(const platform::Rect& area);
  bool NeedsPaint() const { return !invalid_.Empty(); }
  void Paint();
  // Canvas drawing reached these pixels.
  void SurfaceDrawn(const platform::Rect& area);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;

  const char* Kind() const override { return "TForm"; }
  bool Dump(platform::JsonWriter& w) const override;
  // The form's own state for a dump record (`state`); false when it has none.
  virtual bool DumpState(platform::JsonWriter& w) const;
  void WndProc(MSG& msg) override;
  // Enter or Escape that the focused control did not take: clicks the showing, enabled control
  // that takes the key (a default or cancel button); false when none.
  bool DialogKey(WPARAM vk);

  // The keyboard (platform/forms/keyboard.cpp). One control of the form has the focus: the
  // one last given it, while it can take it, else the first tab stop. Tab stops are the
  // controls that can take the focus, in TabOrder within their parent (ties in the order of
  // creation), a container's controls at the container's place; a radio group is one stop:
  // its checked button, or its first one when none is checked.
  TWinControl* FocusedControl();
  // Gives `control` the focus when it can take it (a person's click does this); false if not.
  bool SetFocusedControl(TWinControl* control);
  std::vector<TWinControl*> TabStops() const;
  // A key pressed on the form (WM_KEYDOWN): Tab and Shift+Tab move the focus; the focused
  // control takes its own keys (Space and Enter press a button, Space and the arrows check
  // radio buttons, the arrows move scroll bars and list highlights); Enter not taken by it
  // presses the default button, Escape the cancel button. `repeat` for a held key: it moves,
  // never presses again. True when the form took the key.
  bool KeyDown(WPARAM vk, bool repeat = false);
  // Whether a key pressed now belongs to the text field that has the focus (a memo's typing
  // and its caret keys), which the form leaves to the back end's editor.
  bool KeyBelongsToTextField(WPARAM vk);

  // Called by Application::CreateForm once the form is built: traces from here on, runs
  // OnCreate, then shows the window when it was designed visible.
  void FinishCreation();
  bool Loading() const { return loading_; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  friend class TControl;
  std::string className_;
  std::string caption_;
  TColor color_ = clBtnFace;
  HWND handle_ = 0;
  bool loading_ = true;
  bool closing_ = false;
  bool designVisible_ = false;
  bool modal_ = false;
  int modalResult_ = 0;
  TWinControl* focused_ = nullptr;
  std::vector<TControl*> controls_;
  platform::Surface surface_;
  platform::Region invalid_;
  TCanvas canvas_{this};
};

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

  // Where pictures loaded by the program's images take their memory from: the last large
  // picture let go (platform/graphics/picture.h).
  const std::shared_ptr<platform::PixelRecycler>& PictureMemory();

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
  std::shared_ptr<platform::PixelRecycler> pictureMemory_;
};

// The application object of this process.
extern TApplication* const Application;
