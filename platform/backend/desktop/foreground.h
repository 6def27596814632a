// What keeps our windows in front on X11, apart from the event pump (desktop.h): the grabs, the
// keyboard's focus and the stacking.
//  - The display window takes the keyboard and the pointer when it shows (Grab). Another
//    program may hold them (an open menu, a drag, a wizard): the display takes them as soon as
//    it lets go, trying five times a second until then, and meanwhile sets the focus to itself
//    so the keys come once the other lets go; a keyboard still held elsewhere after a second is
//    said on stderr, once, naming the window that had the focus (X tells no more of who holds
//    a grab). Release gives both back.
//  - A dialog of ours open over the display takes the keyboard while it is open, and gives it
//    back to the dialog below or the display as it closes; when another window takes the focus
//    from it, it takes the focus back, so that its field goes on taking the keys.
//  - Without the display's grab our windows are neighbours: a dialog takes the focus as it is
//    mapped and when a person clicks it, and the form a person's input goes to (a dialog form)
//    takes it back when a dialog of ours over it closes (FocusActiveForm); never otherwise.
//    Without a window manager nothing would move the focus on when a person clicks another
//    program's window, so a press outside our windows gives the focus back to the pointer, as
//    the X server has it by itself (WatchPresses).
//  - The display window is override-redirect, as are our dialogs over it: its stacking is its
//    own, not a window manager's, so it can rise above notifications and pop-ups, which are
//    override-redirect too. While it holds its grabs, an X event that may mean it is covered (a
//    window mapped or restacked at the top level, the display's visibility obscured: Watch)
//    makes it rise again above the viewable windows over it, our dialogs staying above it; at
//    most ten raises a second. A window that keeps coming back above it keeps the top
//    (RaiseIfCovered). For an override-redirect window over the whole screen (a screen locker,
//    another screensaver) the display makes way: the run ends, and the grabs go with it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win32/types.h"

class Fl_Window;

namespace platform::desktop {

class DesktopBackend;
class FormWindow;

class Foreground {
 public:
  explicit Foreground(DesktopBackend& backend);
  ~Foreground();
  Foreground(const Foreground&) = delete;
  Foreground& operator=(const Foreground&) = delete;

  // The display window `window` takes the keyboard and the pointer (once it is viewable).
  void Grab(FormWindow& window);
  // The grabs go, and their retries.
  void Release();
  // Whether the form `handle` is the display that holds (or is taking) the grabs.
  bool Grabs(HWND handle) const { return grabbing_ != 0 && grabbing_ == handle; }
  // Whether a display window holds (or is taking) the grabs.
  bool DisplayShows() const { return grabbing_ != 0; }
  // Whether the display (or its dialog) waits for another program to let go of the keyboard.
  bool KeyboardElsewhere() const { return grabbing_ != 0 && !keyboardHeld_; }

  // A dialog of ours has been mapped / is about to go / lost the keyboard's focus.
  void DialogShown(Fl_Window& dialog);
  void DialogClosing(Fl_Window& dialog);
  void DialogLostFocus(Fl_Window& dialog);
  // Gives the keyboard to the window of the form a person's input goes to (a dialog form).
  void FocusActiveForm();
  // A person pressed a button on one of our windows other than the display: it takes the focus.
  void Clicked(Fl_Window& window);
  // From now on, presses outside our windows are seen (XInput 2's raw presses on the root).
  void WatchPresses();

  // An X event (an XEvent) before the toolkit sees it: one that may mean the display is covered
  // has it raised (paced).
  void Watch(const void* xevent);
  // The display window that holds (or is taking) the grabs; nullptr for none.
  FormWindow* GrabbingWindow() const;

 private:
  // Takes what it does not hold yet of the keyboard (for the display, or the dialog open above
  // it) and the pointer; true when it holds both.
  bool TakeGrabs();
  static void RetryGrabs(void* self);
  void CheckOnTop();
  static void CheckOnTopNow(void* self);
  void RaiseIfCovered();
  // Whether `window` is an override-redirect window over the whole X screen.
  bool TakesScreen(unsigned long window) const;
  // A press anywhere: outside our windows, without a window manager, the focus follows the
  // pointer again.
  void PressedSomewhere();

  // Says once on stderr that the keyboard is held elsewhere, after a second of trying.
  void SayKeyboardElsewhere();

  DesktopBackend& backend_;
  HWND grabbing_ = 0;  // the display window that holds (or is taking) keyboard and pointer
  bool keyboardHeld_ = false, pointerHeld_ = false;
  std::int64_t grabbingSinceNs_ = 0;   // monotonic
  unsigned long focusBeforeGrab_ = 0;  // the window with the input focus as the display showed
  bool saidKeyboardElsewhere_ = false;
  std::vector<Fl_Window*> dialogs_;  // ours that are open, the latest last
  bool onTopCheckPending_ = false;
  std::int64_t lastRaiseNs_;  // monotonic
  // The windows above the display it raised against lately, with the time; those it leaves
  // on top while they stay there.
  std::vector<std::pair<unsigned long, std::int64_t>> raisesAgainst_;
  std::vector<unsigned long> yieldedTo_;
  int inputExtension_ = -1;  // XInput's major opcode once presses are watched
};

}  // namespace platform::desktop
