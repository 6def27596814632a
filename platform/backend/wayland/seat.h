// The seat: the keyboard, the pointer and the touch screen of the person at the screen. Its
// listeners note what came (SeatEvent) and return; the loop takes the notes after the dispatch
// (TakeNoted) and hands each to the dialog open or, through ForForm, to the form, so that nothing
// of ours runs inside a callback of the library.
//  - Keys: the virtual-key code of the key's symbol at its first level, whatever is held (the
//    key, not what it types; platform/backend/wayland/keys.h), and what it types (UTF-8, wiped
//    once used) for our dialogs. A key held down repeats at the compositor's rate after its
//    delay, as long as the keymap says the key repeats; the repeat is due at RepeatDueNs and
//    noted by RepeatIfDue. Keys held when our screen takes the keyboard are not the person's
//    input to the display: their releases are dropped (ForForm); but a keyboard that comes while
//    the screen is up counts what it holds.
//  - The pointer: our own arrow while the program's cursor count says so, none otherwise; moves,
//    the three buttons (side buttons have no message of their own) and the vertical wheel, at
//    the point of the screen the surface under the pointer shows (a surface's logical point
//    taken to its buffers' pixels). The second press of a button soon after the first and near
//    it is a double click (ForForm).
//  - Touch: the first finger down while none is, noted as shared::InputEvent's TouchDown at its
//    point, which the loop takes as the left button pressed; its moves as TouchMotion, its
//    lifting (or the compositor taking it back) as TouchUp. So a touch ends the display, or
//    presses a button of our dialog. Other fingers meanwhile do nothing.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/shared/input.h"
#include "platform/backend/wayland/connection.h"
#include "platform/backend/wayland/outputs.h"

namespace platform::wayland {

class Screen;

// What the person did, as the seat noted it.
struct SeatEvent {
  // What the form would get: the kind, a key's code, Alt, the keyboard's own repeat; Shift and
  // Control; the buttons held; the point on the screen; the wheel's delta.
  shared::InputEvent input;
  std::uint32_t code = 0;    // a key's evdev code
  std::uint32_t keysym = 0;  // a key's symbol at its first level
  std::string text;          // what a pressed key types (UTF-8)
};

class Seat {
 public:
  Seat(Connection& connection, Outputs& outputs, const Screen& screen);
  ~Seat();
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  // Whether xkbcommon could be set up.
  bool Ready() const { return xkb_ != nullptr; }
  // The compositor's seat was bound: its keyboard and pointer are taken as they come.
  void Bind(wl_seat* seat);
  // Our arrow, once the connection is up.
  void MakeCursor();
  // The program's cursor count: the arrow shows while it is 0 or more.
  void SetCursorCount(int count);

  // An output is going: the pointer is no longer over it.
  void OutputGone(const Output& output);
  // The screen went down: the pointer is over none of ours, and no key repeats.
  void ScreenDown();

  // When the held key repeats next (monotonic); -1 when none does.
  std::int64_t RepeatDueNs() const { return repeatKey_ ? repeatDueNs_ : -1; }
  // Notes the held key's repeat when it is due.
  void RepeatIfDue();

  // What was noted since the last call, in order.
  std::vector<SeatEvent> TakeNoted();
  bool HasNoted() const { return !noted_.empty(); }
  // What the form gets of `event`: a key pressed while it was held already is a repeat, the
  // release of a key not pressed on our screen is nothing, a second press soon after and near
  // the first is a double click.
  std::optional<shared::InputEvent> ForForm(const SeatEvent& event);
  // A key released while our dialog had the keys is no longer held.
  void ReleasedElsewhere(std::uint32_t code) { keysDown_.Release(code); }
  // The form went: no key is held on it.
  void ForgetKeys() { keysDown_.Clear(); }

 private:
  friend struct SeatListeners;
  void KeyEvent(std::uint32_t code, bool down, bool repeat);
  // Notes `e` at the pointer's point, with the buttons held.
  void NotePointer(shared::InputEvent e);
  void ScreenPoint(const Output* o, double sx, double sy, int* x, int* y) const;
  // The finger's touch, move or lift, at its point.
  void NoteTouch(shared::InputEvent::Kind kind);
  void ApplyCursor();

  Connection& connection_;
  Outputs& outputs_;
  const Screen& screen_;

  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* keyState_ = nullptr;
  bool keyboardCameWhileUp_ = false;
  std::int32_t repeatRate_ = 25, repeatDelay_ = 600;
  std::uint32_t repeatKey_ = 0;  // the evdev code that repeats, 0 for none
  std::int64_t repeatDueNs_ = 0;
  shared::HeldKeys keysDown_;  // evdev codes pressed on our surfaces for the form

  const Output* pointerOutput_ = nullptr;
  std::uint32_t pointerSerial_ = 0;
  double pointerX_ = 0, pointerY_ = 0;  // on the pointer's surface
  unsigned buttons_ = 0;                // 1 left, 2 middle, 4 right
  int pendingDiscrete_ = 0;
  std::optional<std::int64_t> lastPressMs_;  // of the press a second one would make a double click
  shared::MouseButton lastPressButton_ = shared::MouseButton::Left;
  int lastPressX_ = 0, lastPressY_ = 0;

  wl_touch* touch_ = nullptr;
  struct Finger {
    std::int32_t id;
    const Output* output;  // the surface it came down on
    int x, y;              // on the screen
  };
  std::optional<Finger> finger_;  // the one that stands for the left button

  wl_surface* cursorSurface_ = nullptr;
  wl_buffer* cursorBuffer_ = nullptr;
  void* cursorMapping_ = nullptr;
  int cursorCount_ = 0;

  std::vector<SeatEvent> noted_;
};

}  // namespace platform::wayland
