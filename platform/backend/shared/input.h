// A person's input as the message loop receives it, the same from every back end. Each back end
// turns its own events (FLTK's, the Wayland seat's, the headless script's actions) into an
// InputEvent; MessageOf makes the message a form's window gets from it, and nothing else packs
// those messages:
//  - a key: WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP when Alt is held, the key is
//    Alt itself or it is F10; wParam the virtual-key code; lParam a repeat count of 1, bit 29
//    when Alt is held, bit 30 when the key was down before (a held key's repeated press, and
//    every release), bit 31 for a release. The form library reads bit 30: a held key presses
//    once, its repeats only move;
//  - a mouse button: WM_LBUTTONDOWN ... WM_RBUTTONDBLCLK (a double click is the second press),
//    a move: WM_MOUSEMOVE; wParam the mouse-key flags (the buttons held, Shift, Control), lParam
//    the point in the form;
//  - the wheel: WM_MOUSEWHEEL, the delta (120 a notch, away from the person positive) in
//    wParam's high word above the flags, lParam the point on the screen (the primary monitor's
//    top left at 0,0);
//  - a touch, of the one finger that stands for the mouse (the first down while none is): the
//    left button's messages, held while the finger moves;
//  - closing the window: WM_CLOSE.
#pragma once

#include <cstdint>
#include <set>

#include "platform/win32/types.h"

namespace platform::shared {

enum class MouseButton : std::uint8_t { Left, Middle, Right };

struct InputEvent {
  enum class Kind : std::uint8_t {
    KeyDown,
    KeyUp,
    ButtonDown,
    ButtonUp,
    DoubleClick,
    Motion,
    Wheel,
    TouchDown,
    TouchMotion,
    TouchUp,
    Close,
  };
  Kind kind = Kind::KeyDown;
  // A key: its virtual-key code; a press of a key that was down already (held); Alt held.
  WPARAM key = 0;
  bool repeat = false;
  bool alt = false;
  // A button's press, release or double click: which.
  MouseButton button = MouseButton::Left;
  // The mouse-key flags: the buttons held once the event has happened, Shift and Control.
  bool leftHeld = false, middleHeld = false, rightHeld = false;
  bool shift = false, control = false;
  // Where: the point in the form; for the wheel, the point on the screen.
  int x = 0, y = 0;
  int wheelDelta = 0;  // 120 a notch, away from the person positive
};

struct LoopMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;

  bool operator==(const LoopMessage&) const = default;
};

LoopMessage MessageOf(const InputEvent& event);

// Posts the message of `event` to the form window `window` (Application->PostMessage): it runs
// from the loop, through the hook, as every message does.
void PostInput(HWND window, const InputEvent& event);

// The keys pressed on our windows, by the back end's own number for a key: a press of a key that
// is down already is a held key's repeat, and the release of a key that was pressed before our
// window had the keyboard is not ours.
class HeldKeys {
 public:
  // True when `key` was down already: the press is a repeat.
  bool Press(std::uint32_t key) { return !down_.insert(key).second; }
  // True when `key` was pressed on our window: its release is ours.
  bool Release(std::uint32_t key) { return down_.erase(key) > 0; }
  // Every key is forgotten (the window that had them has gone).
  void Clear() { down_.clear(); }

 private:
  std::set<std::uint32_t> down_;
};

}  // namespace platform::shared
