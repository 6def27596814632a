// The desktop back end: FLTK 1.3 windows on X11 for the forms and the dialogs, SDL2_mixer for
// sound, the monotonic clock for time. Everything runs on the program's one thread except
// SDL's audio thread, which only wakes the main loop (Fl::awake).
#pragma once

#include <FL/Fl_Window.H>
#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/desktop/present.h"
#include "platform/backend/desktop/screens.h"
#include "platform/backend/desktop/sound.h"

namespace platform {
class Machine;
}

namespace platform::desktop {

class FormWindow;

class DesktopBackend : public Backend, public AudioHost, private AudioLoop {
 public:
  // Opens the X display `displayName`; nullptr (with the reason) when it cannot be opened.
  static std::unique_ptr<DesktopBackend> Open(Machine& machine, const std::string& displayName,
                                              std::string* why);
  ~DesktopBackend() override;

  // Draws the display window into the X window `host` of a screensaver daemon (0: the root
  // window) at its size, from now on: the display grabs nothing, leaves the cursor and the
  // server's screensaver alone, shows no dialogs (their texts go to stderr, answered with the
  // first button), and SIGTERM, SIGINT or SIGHUP end the run at once. False (with the reason)
  // when there is no such window.
  bool HostIn(unsigned long host, std::string* why);

  std::int64_t NowMs() const override;
  std::int64_t TimeOfDayMs() const override;
  void WaitForEvents(std::int64_t deadlineMs) override;
  void PollEvents() override;
  void CanvasDrawn(TForm& form) override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;

  void WindowCreated(TForm& form) override;
  void WindowShown(TForm& form) override;
  void WindowHidden(TForm& form) override;
  void WindowDestroyed(TForm& form) override;
  void WindowInvalidated(TForm& form, int left, int top, int right, int bottom) override;
  HWND FindWindow(std::string_view className, std::string_view title) override;

  int ShowMessageBox(const forms::MessageBoxRequest& request) override;
  std::optional<SecretString> AskPassword() override;
  std::optional<system::PasswordChange> AskNewPassword(bool askOld) override;
  std::optional<std::string> ChooseFile(const std::string& title,
                                        const std::string& filter) override;

  std::unique_ptr<media::SoundDevice> CreateSoundDevice() override;
  std::vector<std::string> MemoDisplayLines(const TMemo& memo) override;
  // A plain-text job to the default CUPS destination.
  bool PrintText(const std::vector<std::string>& lines, std::string* error) override;
  void CursorCountChanged(int count) override;
  void ScreenSaverRunningChanged(bool running) override;

  // For the windows, the dialogs and the sound.
  Presenter& GetPresenter() { return *presenter_; }
  // The X screen and its monitors as they are now; the form library's screen is the primary.
  const ScreenLayout& Screen() const { return screen_; }
  AudioOutput& Audio() override { return audio_; }
  // Presents what waits to be presented on every window.
  void PresentPending();
  // Sleeps in the toolkit until an event comes or `deadlineMs` (< 0: none) passes.
  void WaitUntil(std::int64_t deadlineMs);
  // A dialog of ours has been mapped / is about to go: it takes the keyboard from the display
  // while it is up, and gives it back afterwards.
  void DialogShown(Fl_Window& dialog);
  void DialogClosing(Fl_Window& dialog);
  // A dialog of ours lost the keyboard's focus while it is open.
  void DialogLostFocus(Fl_Window& dialog);
  // Turns a toolkit event on one of our form windows into a message; false when it is not one
  // of the events a form receives.
  bool PostInput(FormWindow& window, int event);

 private:
  DesktopBackend(Machine& machine, std::unique_ptr<Presenter> presenter);
  static int DispatchEvent(int event, Fl_Window* window);
  // X events before the toolkit sees them: monitor changes, the display being covered.
  static int SystemEvent(void* xevent, void* self);
  FormWindow* WindowOf(const TForm& form) const;
  FormWindow* GrabbingWindow() const;
  void GrabInput(FormWindow& window);
  // Takes what it does not hold yet of the keyboard (for the display, or the dialog open above
  // it) and the pointer; true when it holds both.
  bool TakeGrabs();
  static void RetryGrabs(void* self);
  void ReleaseInput();
  // The monitors are read again (a burst of change events is one change).
  static void ScreenChanged(void* self);
  // Raises the display above a window that covers it (at most ten times a second, so two
  // programs that both want to be on top do not spin), our own dialogs staying above it.
  void CheckOnTop();
  static void CheckOnTopNow(void* self);
  void ApplyCursor(FormWindow& window) const;
  // Gives the keyboard to the window of the form a person's input goes to (a dialog form).
  void FocusActiveForm();
  std::int64_t NowNs() const;
  // The sound's wake-ups and delays go through the toolkit's.
  void Awake(void (*fn)(void*), void* data) override;
  void After(double seconds, void (*fn)(void*), void* data) override;
  void Cancel(void (*fn)(void*), void* data) override;
  // Hosted: ends the run when a signal asked for it.
  void EndIfSignalled();

  Machine& machine_;
  timespec start_{};
  std::unique_ptr<Presenter> presenter_;
  std::map<HWND, std::unique_ptr<FormWindow>> windows_;
  ScreenWatch screens_;
  ScreenLayout screen_;
  bool screenCheckPending_ = false;
  bool onTopCheckPending_ = false;
  std::int64_t lastRaiseNs_ = -1000000000;
  std::vector<unsigned long> stuckAbove_;  // X windows that stayed above the display's raise
  HWND grabbing_ = 0;  // the display window that holds (or is taking) keyboard and pointer
  bool keyboardHeld_ = false, pointerHeld_ = false;
  std::vector<Fl_Window*> dialogs_;  // ours that are open, the latest last
  int cursorCount_ = 0;
  bool screenSaverExtension_ = false;
  bool screenSaverSuspended_ = false;
  std::int64_t lastCanvasNs_ = 0;  // when the last canvas draw reached the screen
  std::set<int> keysDown_;         // pressed on our windows, for releases that belong to us
  AudioOutput audio_{*this};
  // Hosted in a daemon's window (HostIn).
  bool hosted_ = false;
  unsigned long host_ = 0;
  int hostWidth_ = 0, hostHeight_ = 0;
  int signalPipe_[2] = {-1, -1};
  bool signalled_ = false;
};

}  // namespace platform::desktop
