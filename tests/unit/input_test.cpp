// A person's input as every back end hands it to the message loop: the messages of keys (the
// system-key rule, the lParam bits, a held key's repeat), buttons, moves, the wheel, a touch
// and closing the window; and a back end's record of the keys held on its windows.
#include "platform/backend/shared/input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::shared::HeldKeys;
using platform::shared::InputEvent;
using platform::shared::LoopMessage;
using platform::shared::MessageOf;
using platform::shared::MouseButton;
using Kind = InputEvent::Kind;

InputEvent Key(Kind kind, WPARAM vk, bool repeat = false, bool alt = false) {
  InputEvent e;
  e.kind = kind;
  e.key = vk;
  e.repeat = repeat;
  e.alt = alt;
  return e;
}

InputEvent Pointer(Kind kind, int x, int y, MouseButton button = MouseButton::Left) {
  InputEvent e;
  e.kind = kind;
  e.button = button;
  e.x = x;
  e.y = y;
  return e;
}

constexpr LPARAM kAlt = LPARAM(1) << 29;
constexpr LPARAM kWasDown = LPARAM(1) << 30;
constexpr LPARAM kReleased = LPARAM(1) << 31;

TEST(InputMessages, KeysFollowTheSystemKeyRuleAndCarryTheirStateInLParam) {
  struct Case {
    const char* what;
    InputEvent event;
    LoopMessage message;
  };
  const Case cases[] = {
      {"a press", Key(Kind::KeyDown, 'A'), {WM_KEYDOWN, 'A', 1}},
      {"a held key's repeat",
       Key(Kind::KeyDown, VK_RETURN, true),
       {WM_KEYDOWN, VK_RETURN, 1 | kWasDown}},
      {"a release", Key(Kind::KeyUp, 'A'), {WM_KEYUP, 'A', 1 | kWasDown | kReleased}},
      {"a press with Alt held",
       Key(Kind::KeyDown, 'F', false, true),
       {WM_SYSKEYDOWN, 'F', 1 | kAlt}},
      {"a repeat with Alt held",
       Key(Kind::KeyDown, 'F', true, true),
       {WM_SYSKEYDOWN, 'F', 1 | kAlt | kWasDown}},
      {"a release with Alt held",
       Key(Kind::KeyUp, 'F', false, true),
       {WM_SYSKEYUP, 'F', 1 | kAlt | kWasDown | kReleased}},
      {"Alt itself", Key(Kind::KeyDown, VK_MENU), {WM_SYSKEYDOWN, VK_MENU, 1}},
      {"Alt let go", Key(Kind::KeyUp, VK_MENU), {WM_SYSKEYUP, VK_MENU, 1 | kWasDown | kReleased}},
      {"F10", Key(Kind::KeyDown, VK_F10), {WM_SYSKEYDOWN, VK_F10, 1}},
      {"F10 let go", Key(Kind::KeyUp, VK_F10), {WM_SYSKEYUP, VK_F10, 1 | kWasDown | kReleased}},
      {"F9 is an ordinary key", Key(Kind::KeyDown, 0x78), {WM_KEYDOWN, 0x78, 1}},
      {"Shift is an ordinary key", Key(Kind::KeyDown, VK_SHIFT), {WM_KEYDOWN, VK_SHIFT, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.event), c.message) << c.what;
}

TEST(InputMessages, ButtonsMovesAndTheWheelCarryTheMouseKeysAndThePoint) {
  InputEvent heldRightAndShift = Pointer(Kind::ButtonDown, 10, 20, MouseButton::Right);
  heldRightAndShift.rightHeld = true;
  heldRightAndShift.shift = true;
  InputEvent dragging = Pointer(Kind::Motion, 640, 480);
  dragging.leftHeld = dragging.middleHeld = dragging.control = true;
  InputEvent wheelAway = Pointer(Kind::Wheel, 1919, 1079);
  wheelAway.wheelDelta = 120;
  InputEvent wheelTowards = Pointer(Kind::Wheel, 5, 6);
  wheelTowards.wheelDelta = -240;
  wheelTowards.leftHeld = true;
  InputEvent leftOfThePrimary = Pointer(Kind::Wheel, -1280, 0);
  leftOfThePrimary.wheelDelta = 120;
  struct Case {
    const char* what;
    InputEvent event;
    LoopMessage message;
  };
  const Case cases[] = {
      {"left down", Pointer(Kind::ButtonDown, 1, 2), {WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2)}},
      {"left up", Pointer(Kind::ButtonUp, 1, 2), {WM_LBUTTONUP, 0, MAKELPARAM(1, 2)}},
      {"left double click",
       Pointer(Kind::DoubleClick, 1, 2),
       {WM_LBUTTONDBLCLK, 0, MAKELPARAM(1, 2)}},
      {"middle down",
       Pointer(Kind::ButtonDown, 3, 4, MouseButton::Middle),
       {WM_MBUTTONDOWN, 0, MAKELPARAM(3, 4)}},
      {"middle up",
       Pointer(Kind::ButtonUp, 3, 4, MouseButton::Middle),
       {WM_MBUTTONUP, 0, MAKELPARAM(3, 4)}},
      {"middle double click",
       Pointer(Kind::DoubleClick, 3, 4, MouseButton::Middle),
       {WM_MBUTTONDBLCLK, 0, MAKELPARAM(3, 4)}},
      {"right down, Shift held",
       heldRightAndShift,
       {WM_RBUTTONDOWN, 0x02 | 0x04, MAKELPARAM(10, 20)}},
      {"right up",
       Pointer(Kind::ButtonUp, 5, 6, MouseButton::Right),
       {WM_RBUTTONUP, 0, MAKELPARAM(5, 6)}},
      {"right double click",
       Pointer(Kind::DoubleClick, 5, 6, MouseButton::Right),
       {WM_RBUTTONDBLCLK, 0, MAKELPARAM(5, 6)}},
      {"a move", Pointer(Kind::Motion, 7, 8), {WM_MOUSEMOVE, 0, MAKELPARAM(7, 8)}},
      {"a drag, Control held", dragging, {WM_MOUSEMOVE, 0x01 | 0x10 | 0x08, MAKELPARAM(640, 480)}},
      {"a notch away", wheelAway, {WM_MOUSEWHEEL, WPARAM(120) << 16, MAKELPARAM(1919, 1079)}},
      {"two notches towards, left held",
       wheelTowards,
       {WM_MOUSEWHEEL, (WPARAM(0x10000 - 240) << 16) | 0x01, MAKELPARAM(5, 6)}},
      {"on a monitor left of the primary",
       leftOfThePrimary,
       {WM_MOUSEWHEEL, WPARAM(120) << 16, MAKELPARAM(-1280, 0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.event), c.message) << c.what;
  // A point left of or above the primary is a negative coordinate in its word.
  EXPECT_EQ(MessageOf(leftOfThePrimary).lParam & 0xFFFF, 0x10000 - 1280);
}

TEST(InputMessages, AFingerIsTheLeftButtonAndClosingIsWmClose) {
  InputEvent down = Pointer(Kind::TouchDown, 100, 50);
  InputEvent moving = Pointer(Kind::TouchMotion, 110, 55);
  InputEvent up = Pointer(Kind::TouchUp, 120, 60);
  up.leftHeld = true;  // the finger lifts: the left button is no longer held, whatever is said
  InputEvent close;
  close.kind = Kind::Close;
  EXPECT_EQ(MessageOf(down), (LoopMessage{WM_LBUTTONDOWN, 0x01, MAKELPARAM(100, 50)}));
  EXPECT_EQ(MessageOf(moving), (LoopMessage{WM_MOUSEMOVE, 0x01, MAKELPARAM(110, 55)}));
  EXPECT_EQ(MessageOf(up), (LoopMessage{WM_LBUTTONUP, 0, MAKELPARAM(120, 60)}));
  EXPECT_EQ(MessageOf(close), (LoopMessage{WM_CLOSE, 0, 0}));
}

TEST(InputMessages, AHeldKeyRepeatsUntilItIsLetGoAndForeignReleasesAreNotOurs) {
  // The back end's own key numbers: FLTK's, or the evdev codes of a Wayland seat.
  HeldKeys held;
  EXPECT_FALSE(held.Press(28));  // Enter down
  EXPECT_TRUE(held.Press(28));   // still held: the keyboard's repeat
  EXPECT_TRUE(held.Press(28));
  EXPECT_FALSE(held.Press(42));  // Shift as well: a key of its own
  EXPECT_TRUE(held.Release(28));
  EXPECT_FALSE(held.Press(28));  // pressed anew
  EXPECT_TRUE(held.Release(28));
  EXPECT_FALSE(held.Release(28));  // a second release of the same press
  EXPECT_FALSE(held.Release(57));  // pressed before our window had the keyboard
  held.Clear();
  EXPECT_FALSE(held.Release(42));  // the window went: what it held is forgotten
  EXPECT_FALSE(held.Press(42));

  // A held Enter as the form gets it: one press, then repeats with the previous-key-state bit,
  // then the release.
  bool repeat = false;
  HeldKeys keys;
  std::vector<LPARAM> bits;
  for (int i = 0; i < 3; ++i) {
    repeat = keys.Press(28);
    bits.push_back(MessageOf(Key(Kind::KeyDown, VK_RETURN, repeat)).lParam & kWasDown);
  }
  ASSERT_TRUE(keys.Release(28));
  bits.push_back(MessageOf(Key(Kind::KeyUp, VK_RETURN)).lParam & kWasDown);
  EXPECT_EQ(bits, (std::vector<LPARAM>{0, kWasDown, kWasDown, kWasDown}));
}

}  // namespace
