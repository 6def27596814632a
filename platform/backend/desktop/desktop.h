// The desktop back end: FLTK 1.3 windows on X11 for the forms and the dialogs, SDL2_mixer for
// sound, the monotonic clock for time. Everything runs on the program's one thread except
// SDL's audio thread, which only wakes the main loop (Fl::awake).
#pragma once

#include <FL/Fl_Window.H>
#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/desktop/foreground.h"
#include "platform/backend/desktop/present.h"
#include "platform/backend/desktop/screens.h"
#include "platform/backend/shared/input.h"
#include "platform/backend/shared/signals.h"
#include "platform/backend/shared/sound.h"
#include "platform/graphics/dialog_scale.h"

struct _XDisplay;

namespace platform {
class Machine;
}

namespace platform::desktop {

class FormWindow;

class DesktopBackend : public Backend, public shared::AudioHost, private shared::AudioLoop {
 public:
  // Opens the X display `displayName`; nullptr (with the reason) when it cannot be opened.
  static std::unique_ptr<DesktopBackend> Open(Machine& machine, const std::string& displayName,
                                              std::string* why);
  ~DesktopBackend() override;

  // Draws the display window into the X window `host` of a screensaver daemon (0: the root
  // window) at its size, from now on: the display grabs nothing, leaves the cursor and the
  // server's screensaver alone, shows no dialogs (their texts go to stderr, answered with the
  // first button). False (with the reason) when there is no such window.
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
  // How large the dialogs show: by the screen's resolution (Xft.dpi, else the screen's size).
  DialogScale Scale() const { return scale_; }
  shared::AudioOutput& Audio() override { return audio_; }
  // Presents what waits to be presented on every window.
  void PresentPending();
  // Sleeps in the toolkit until an event comes or `deadlineMs` (< 0: none) passes; ends the run
  // when a signal asked for it (shared/signals.h).
  void WaitUntil(std::int64_t deadlineMs);
  // When the next frame of a window is due to be presented (the run's ms); -1 when none waits.
  std::int64_t NextFrameMs() const;
  // The grabs, the focus and the stacking of our windows.
  Foreground& Front() { return foreground_; }
  // The window of the form `handle`; nullptr for none.
  FormWindow* FormWindowOf(HWND handle) const;
  // Another program's window takes the whole screen (Foreground): the run ends at the loop's
  // next turn, with exit code 0, as a signal ends it.
  void MakeWay();
  // Turns a toolkit event on one of our form windows into a message; false when it is not one
  // of the events a form receives.
  bool PostInput(FormWindow& window, int event);

 private:
  DesktopBackend(Machine& machine, std::unique_ptr<Presenter> presenter);
  static int DispatchEvent(int event, Fl_Window* window);
  // X events before the toolkit sees them: monitor changes, the display being covered.
  static int SystemEvent(void* xevent, void* self);
  FormWindow* WindowOf(const TForm& form) const;
  // The monitors are read again (a burst of change events is one change).
  static void ScreenChanged(void* self);
  void ApplyCursor(FormWindow& window) const;
  // Whether the X server's screensaver is on and counts to its cycle, which is then left alone.
  bool ServerSaverCountsToCycle() const;
  std::int64_t NowNs() const;
  // Xlib's exit handler of a broken connection: the X server went away. The loop then ends the
  // run with exit code 1 (EndIfOver).
  static void DisplayClosed(_XDisplay* display, void* self);
  // After a wait: ends the run when the X server went away (exit code 1) or the display made way
  // for a locker (MakeWay, exit code 0).
  void EndIfOver() const;
  // The sound's wake-ups and delays go through the toolkit's.
  void Awake(void (*fn)(void*), void* data) override;
  void After(double seconds, void (*fn)(void*), void* data) override;
  void Cancel(void (*fn)(void*), void* data) override;
  // Hosted: notes the end of the window it draws into (true: the toolkit must not see this
  // event); the run ends at the next wake-up when that window is gone (EndIfOver).
  bool HostWindowGone(const void* xevent);

  Machine& machine_;
  timespec start_{};
  std::unique_ptr<Presenter> presenter_;
  std::map<HWND, std::unique_ptr<FormWindow>> windows_;
  ScreenWatch screens_;
  ScreenLayout screen_;
  DialogScale scale_;
  bool screenCheckPending_ = false;
  Foreground foreground_{*this};
  int cursorCount_ = 0;
  bool screenSaverExtension_ = false;
  bool screenSaverSuspended_ = false;
  std::int64_t lastCanvasNs_ = 0;  // when the last canvas draw reached the screen
  shared::HeldKeys keysDown_;      // pressed on our windows, by FLTK's key number
  shared::AudioOutput audio_{*this};
  // Hosted in a daemon's window (HostIn).
  bool hosted_ = false;
  unsigned long host_ = 0;
  int hostWidth_ = 0, hostHeight_ = 0;
  bool hostGone_ = false;
  shared::EndingSignals signals_;
  std::string displayName_;
  bool displayLost_ = false;
  bool madeWay_ = false;
};

}  // namespace platform::desktop
