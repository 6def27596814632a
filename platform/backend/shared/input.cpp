/*
 * Packs a back end's InputEvent into the window message a form expects and posts it to the
 * application's queue. MessageOf does the packing without touching any state, handing keys to
 * KeyMessage and taking mouse flags from MouseKeys; PostInput adds the target window.
 */
#include "platform/backend/shared/input.h"

#include "platform/forms/forms.h"

namespace platform::shared {

namespace {

// The mouse-key flags of wParam.
constexpr WPARAM kLeftHeld = 0x01, kRightHeld = 0x02, kShiftHeld = 0x04, kControlHeld = 0x08,
                 kMiddleHeld = 0x10;

// A key message's lParam.
constexpr LPARAM kOneRepeat = 1;
constexpr LPARAM kAltHeld = LPARAM(1) << 29;
constexpr LPARAM kWasDown = LPARAM(1) << 30;
constexpr LPARAM kReleased = LPARAM(1) << 31;

// Indexed by the value of MouseButton, so the rows must keep its order: Left, Middle, Right.
constexpr UINT kButtonMessages[3][3] = {
    // down, up, double click
    {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
    {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
    {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
};

// The left button is a separate argument because the touch cases set it themselves, whatever
// e.leftHeld says.
WPARAM MouseKeys(const InputEvent& e, bool leftHeld) {
  WPARAM keys = 0;
  if (leftHeld) keys |= kLeftHeld;
  if (e.rightHeld) keys |= kRightHeld;
  if (e.shift) keys |= kShiftHeld;
  if (e.control) keys |= kControlHeld;
  if (e.middleHeld) keys |= kMiddleHeld;
  return keys;
}

LoopMessage KeyMessage(const InputEvent& e) {
  const bool down = e.kind == InputEvent::Kind::KeyDown;
  const bool system = e.alt || e.key == VK_MENU || e.key == VK_F10;
  LoopMessage m;
  m.message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  m.wParam = e.key;
  // A plain key's release gives 0xC0000001 (bits 31, 30 and the count); a held key's repeat with
  // Alt gives 0x60000001.
  m.lParam = kOneRepeat | (e.alt ? kAltHeld : 0) | (e.repeat || !down ? kWasDown : 0) |
             (down ? 0 : kReleased);
  return m;
}

}  // namespace

LoopMessage MessageOf(const InputEvent& e) {
  using Kind = InputEvent::Kind;
  const LPARAM point = MAKELPARAM(e.x, e.y);
  switch (e.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
      return KeyMessage(e);
    case Kind::ButtonDown:
    case Kind::ButtonUp:
    case Kind::DoubleClick: {
      const int which = e.kind == Kind::ButtonDown ? 0 : e.kind == Kind::ButtonUp ? 1 : 2;
      return {kButtonMessages[int(e.button)][which], MouseKeys(e, e.leftHeld), point};
    }
    case Kind::Motion:
      return {WM_MOUSEMOVE, MouseKeys(e, e.leftHeld), point};
    case Kind::Wheel:
      // The cast keeps a negative delta within 16 bits, so its sign does not spread above the high
      // word: -120 becomes 0xFF88, and with Shift held wParam is 0xFF880004.
      return {WM_MOUSEWHEEL, (WPARAM(std::uint16_t(e.wheelDelta)) << 16) | MouseKeys(e, e.leftHeld),
              point};
    // The finger is the left button: held from its touch down to its lift.
    case Kind::TouchDown:
      return {WM_LBUTTONDOWN, MouseKeys(e, true), point};
    case Kind::TouchMotion:
      return {WM_MOUSEMOVE, MouseKeys(e, true), point};
    case Kind::TouchUp:
      return {WM_LBUTTONUP, MouseKeys(e, false), point};
    case Kind::Close:
      return {WM_CLOSE, 0, 0};
  }
  return {};
}

void PostInput(HWND window, const InputEvent& event) {
  const LoopMessage m = MessageOf(event);
  Application->PostMessage(window, m.message, m.wParam, m.lParam);
}

}  // namespace platform::shared
