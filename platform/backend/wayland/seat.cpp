/*
 * Turns the compositor's keyboard, pointer and touch callbacks into a queue of SeatEvents. Bind
 * registers the seat listener; its capabilities event creates or destroys the devices and attaches
 * their listeners, with the Seat as the data pointer. The callbacks update shared state (keymap,
 * buttons, pointer position, finger) and append to noted_ through KeyEvent, NotePointer or
 * NoteTouch; TakeNoted empties the queue, and ForForm refines an event for the form. Key repeats
 * go through KeyEvent too, started by RepeatIfDue. Keys are noted only once a keymap has come, and
 * the arrow can show only after MakeCursor.
 */
#include "platform/backend/wayland/seat.h"

#include <linux/input-event-codes.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/backend/wayland/buffers.h"
#include "platform/backend/wayland/keys.h"
#include "platform/backend/wayland/listeners.h"
#include "platform/backend/wayland/screen.h"
#include "platform/base/clock.h"
#include "platform/graphics/monitors.h"

namespace platform::wayland {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr int kDoubleClickMs = 500;
// In screen pixels, on each axis separately, limits included: presses at (100, 100) and (104, 96)
// are near enough.
constexpr int kDoubleClickSlop = 4;

// Our own pointer: an arrow, 12 x 19, '#' black, '.' white, the rest transparent.
constexpr const char* kArrow[] = {
    "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ",
    "#....#      ", "#.....#     ", "#......#    ", "#.......#   ", "#........#  ",
    "#.........# ", "#..........#", "#......#####", "#...#..#    ", "#..# #..#   ",
    "#.#  #..#   ", "##    #..#  ", "      #..#  ", "       ##   ",
};
// Must match the rows of kArrow: MakeCursor indexes by them, and the destructor works out the size
// to unmap from them.
constexpr int kArrowWidth = 12, kArrowHeight = 19;

// xkbcommon answers -1 for a modifier the keymap does not have, so the test is for more than 0: an
// unknown modifier counts as not held.
bool ModActive(xkb_state* state, const char* name) {
  return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

}  // namespace

// The seat's listeners: they note what came and return.
struct SeatListeners {
  // The keyboard.
  static void Keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                     std::uint32_t size) {
    auto* seat = static_cast<Seat*>(data);
    // The descriptor is ours to close, also when the format is one we cannot read.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
      close(fd);
      return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid without its descriptor.
    close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(seat->xkb_, static_cast<const char*>(text),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // The seat keeps its former keymap and state until both new objects exist, so a keymap that
    // fails to compile leaves the keyboard working as before.
    if (!keymap) return;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
      xkb_keymap_unref(keymap);
      return;
    }
    if (seat->keyState_) xkb_state_unref(seat->keyState_);
    if (seat->keymap_) xkb_keymap_unref(seat->keymap_);
    seat->keymap_ = keymap;
    seat->keyState_ = state;
  }
  static void Enter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
    auto* seat = static_cast<Seat*>(data);
    // Keys held when our screen takes the keyboard are not the person's input to the display:
    // their releases are dropped. But a keyboard that came while the screen was up (plugged in,
    // or a virtual one) was pressed on our screen: what it holds counts.
    if (!seat->keyboardCameWhileUp_ || !keys) return;
    // Good for one enter only: when the keyboard comes back to us later, the keys held then are
    // ignored.
    seat->keyboardCameWhileUp_ = false;
    // KeyEvent allocates and may throw, and an exception must not unwind through the C library
    // that calls us. The other listeners catch for the same reason.
    try {
      // The array's size is in bytes: 8 bytes are two key codes.
      const auto* codes = static_cast<const std::uint32_t*>(keys->data);
      for (size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i)
        seat->KeyEvent(codes[i], true, false);
    } catch (...) {
      SayDropped("the keys held as a keyboard came");
    }
  }
  static void Leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    // The release of a held key goes to whoever has the keyboard next, so without this the key
    // would repeat without end.
    static_cast<Seat*>(data)->repeatKey_ = 0;
  }
  static void Key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                  std::uint32_t state) {
    try {
      static_cast<Seat*>(data)->KeyEvent(key, state == WL_KEYBOARD_KEY_STATE_PRESSED, false);
    } catch (...) {
      SayDropped("a key");
    }
  }
  static void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                        std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto* seat = static_cast<Seat*>(data);
    // The compositor works out the modifiers; we only copy its masks. The group goes in as the
    // locked layout, with the depressed and latched ones 0, so it alone sets the layout in force.
    if (seat->keyState_)
      xkb_state_update_mask(seat->keyState_, depressed, latched, locked, 0, 0, group);
  }
  static void RepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    auto* seat = static_cast<Seat*>(data);
    // A rate of 0 means no repeating; KeyEvent checks for it before it sets a repeat.
    seat->repeatRate_ = rate;
    seat->repeatDelay_ = delay;
  }

  // The pointer.
  static void PointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                           wl_fixed_t x, wl_fixed_t y) {
    auto* seat = static_cast<Seat*>(data);
    seat->pointerOutput_ = seat->outputs_.OutputOf(surface);
    // Setting the cursor needs the serial of the latest enter, so it is kept for cursor count
    // changes that come later.
    seat->pointerSerial_ = serial;
    seat->pointerX_ = wl_fixed_to_double(x);
    seat->pointerY_ = wl_fixed_to_double(y);
    // The pointer's image is undefined on entering a surface until the client sets it, so it is
    // set at each enter.
    seat->ApplyCursor();
  }
  static void PointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    static_cast<Seat*>(data)->pointerOutput_ = nullptr;
  }
  static void PointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* seat = static_cast<Seat*>(data);
    // Button and wheel events carry no position: NotePointer gives them the one last stored here
    // or on entering.
    seat->pointerX_ = wl_fixed_to_double(x);
    seat->pointerY_ = wl_fixed_to_double(y);
    try {
      shared::InputEvent e;
      e.kind = shared::InputEvent::Kind::Motion;
      seat->NotePointer(e);
    } catch (...) {
      SayDropped("a move of the pointer");
    }
  }
  static void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                            std::uint32_t button, std::uint32_t state) {
    auto* seat = static_cast<Seat*>(data);
    shared::InputEvent e;
    unsigned bit = 0;
    if (button == BTN_LEFT) {
      e.button = shared::MouseButton::Left;
      bit = 1;
    } else if (button == BTN_MIDDLE) {
      e.button = shared::MouseButton::Middle;
      bit = 2;
    } else if (button == BTN_RIGHT) {
      e.button = shared::MouseButton::Right;
      bit = 4;
    } else {
      return;  // side buttons: no message of their own
    }
    const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Changed before the event is noted, so the event carries the new state: left pressed while
    // right is held gives 4 | 1 = 5, both held. The mask also stays right if the note is dropped.
    if (down)
      seat->buttons_ |= bit;
    else
      seat->buttons_ &= ~bit;
    try {
      e.kind = down ? shared::InputEvent::Kind::ButtonDown : shared::InputEvent::Kind::ButtonUp;
      seat->NotePointer(e);
    } catch (...) {
      SayDropped("a button of the pointer");
    }
  }
  static void PointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis,
                          wl_fixed_t value) {
    auto* seat = static_cast<Seat*>(data);
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    const double v = wl_fixed_to_double(value);
    // Wayland's axis grows towards the person; Windows' wheel delta the other way.
    const int notches = seat->pendingDiscrete_ != 0 ? -seat->pendingDiscrete_
                                                    : (v > 0   ? -1
                                                       : v < 0 ? 1
                                                               : 0);
    // Used up here, so that a later smooth scroll is not taken for the same steps again.
    seat->pendingDiscrete_ = 0;
    if (notches == 0) return;
    try {
      shared::InputEvent e;
      e.kind = shared::InputEvent::Kind::Wheel;
      // 120 is one notch in Windows' terms: a discrete count of -2 gives 2 notches, a delta of
      // 240.
      e.wheelDelta = notches * 120;
      seat->NotePointer(e);
    } catch (...) {
      SayDropped("a turn of the wheel");
    }
  }
  // libwayland aborts when an event arrives for an empty listener slot, so events we have no use
  // for still need a function.
  static void PointerFrame(void*, wl_pointer*) {}
  static void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
  static void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void PointerAxisDiscrete(void* data, wl_pointer*, std::uint32_t axis,
                                  std::int32_t discrete) {
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
      static_cast<Seat*>(data)->pendingDiscrete_ = discrete;
  }

  // Touch: the first finger down while none is stands for the left button; the others do
  // nothing.
  static void TouchDown(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface,
                        std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
    auto* seat = static_cast<Seat*>(data);
    if (seat->finger_) return;
    try {
      Seat::Finger f{id, seat->outputs_.OutputOf(surface), 0, 0};
      seat->ScreenPoint(f.output, wl_fixed_to_double(x), wl_fixed_to_double(y), &f.x, &f.y);
      // Set before the note, since NoteTouch reads the point from finger_.
      seat->finger_ = f;
      seat->NoteTouch(shared::InputEvent::Kind::TouchDown);
    } catch (...) {
      SayDropped("a touch");
    }
  }
  static void TouchUp(void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) {
    auto* seat = static_cast<Seat*>(data);
    if (!seat->finger_ || seat->finger_->id != id) return;
    try {
      // The lift has no coordinates of its own, so it is noted at the finger's last point; finger_
      // may be reset only afterwards.
      seat->NoteTouch(shared::InputEvent::Kind::TouchUp);
    } catch (...) {
      SayDropped("the end of a touch");
    }
    seat->finger_.reset();
  }
  static void TouchMotion(void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x,
                          wl_fixed_t y) {
    auto* seat = static_cast<Seat*>(data);
    if (!seat->finger_ || seat->finger_->id != id) return;
    Seat::Finger& f = *seat->finger_;
    // A touch belongs to the surface it came down on until it lifts, so the point is always taken
    // relative to that output.
    seat->ScreenPoint(f.output, wl_fixed_to_double(x), wl_fixed_to_double(y), &f.x, &f.y);
    try {
      seat->NoteTouch(shared::InputEvent::Kind::TouchMotion);
    } catch (...) {
      SayDropped("a move of a touch");
    }
  }
  static void TouchFrame(void*, wl_touch*) {}
  static void TouchCancel(void* data, wl_touch* touch) {
    // The compositor took the touches for itself: the finger lifted where it was.
    auto* seat = static_cast<Seat*>(data);
    // A cancel names no finger; passing the held one's own id gets it past the check in TouchUp.
    if (seat->finger_) TouchUp(data, touch, 0, 0, seat->finger_->id);
  }

  // Defined after the listener tables, which it needs.
  static void Capabilities(void* data, wl_seat* wlSeat, std::uint32_t caps);
  static void Name(void*, wl_seat*, const char*) {}
};

namespace {

// libwayland keeps the pointer to a listener rather than a copy, so the tables live as long as the
// program. Slots not named here stay null.
const wl_keyboard_listener kKeyboardListener = [] {
  wl_keyboard_listener l{};
  l.keymap = SeatListeners::Keymap;
  l.enter = SeatListeners::Enter;
  l.leave = SeatListeners::Leave;
  l.key = SeatListeners::Key;
  l.modifiers = SeatListeners::Modifiers;
  l.repeat_info = SeatListeners::RepeatInfo;
  return l;
}();

// The seat is bound at version 5: the pointer's events up to axis_discrete.
const wl_pointer_listener kPointerListener = [] {
  wl_pointer_listener l{};
  l.enter = SeatListeners::PointerEnter;
  l.leave = SeatListeners::PointerLeave;
  l.motion = SeatListeners::PointerMotion;
  l.button = SeatListeners::PointerButton;
  l.axis = SeatListeners::PointerAxis;
  l.frame = SeatListeners::PointerFrame;
  l.axis_source = SeatListeners::PointerAxisSource;
  l.axis_stop = SeatListeners::PointerAxisStop;
  l.axis_discrete = SeatListeners::PointerAxisDiscrete;
  return l;
}();

// At the seat's version 5: no shape or orientation events.
const wl_touch_listener kTouchListener = [] {
  wl_touch_listener l{};
  l.down = SeatListeners::TouchDown;
  l.up = SeatListeners::TouchUp;
  l.motion = SeatListeners::TouchMotion;
  l.frame = SeatListeners::TouchFrame;
  l.cancel = SeatListeners::TouchCancel;
  return l;
}();

const wl_seat_listener kSeatListener = [] {
  wl_seat_listener l{};
  l.capabilities = SeatListeners::Capabilities;
  l.name = SeatListeners::Name;
  return l;
}();

}  // namespace

// `caps` is the whole set the seat has now, not what changed. Comparing it with the objects we
// hold makes a repeated event harmless: a device is created only when missing and destroyed only
// when present.
void SeatListeners::Capabilities(void* data, wl_seat* wlSeat, std::uint32_t caps) {
  auto* seat = static_cast<Seat*>(data);
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !seat->keyboard_) {
    seat->keyboard_ = wl_seat_get_keyboard(wlSeat);
    // Noted as the keyboard is created, for the Enter that follows to judge the keys held.
    seat->keyboardCameWhileUp_ = seat->screen_.IsUp();
    wl_keyboard_add_listener(seat->keyboard_, &kKeyboardListener, seat);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && seat->keyboard_) {
    wl_keyboard_destroy(seat->keyboard_);
    seat->keyboard_ = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !seat->pointer_) {
    seat->pointer_ = wl_seat_get_pointer(wlSeat);
    wl_pointer_add_listener(seat->pointer_, &kPointerListener, seat);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && seat->pointer_) {
    wl_pointer_destroy(seat->pointer_);
    seat->pointer_ = nullptr;
    seat->pointerOutput_ = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !seat->touch_) {
    seat->touch_ = wl_seat_get_touch(wlSeat);
    wl_touch_add_listener(seat->touch_, &kTouchListener, seat);
  } else if (!(caps & WL_SEAT_CAPABILITY_TOUCH) && seat->touch_) {
    wl_touch_destroy(seat->touch_);
    seat->touch_ = nullptr;
    seat->finger_.reset();
  }
}

Seat::Seat(Connection& connection, Outputs& outputs, const Screen& screen)
    : connection_(connection),
      outputs_(outputs),
      screen_(screen),
      xkb_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

// The Wayland objects go through the connection, so it must outlive the seat. The buffer is
// destroyed before the pixels behind it are unmapped.
Seat::~Seat() {
  if (cursorBuffer_) wl_buffer_destroy(cursorBuffer_);
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (touch_) wl_touch_destroy(touch_);
  if (cursorMapping_) munmap(cursorMapping_, size_t(kArrowWidth) * kArrowHeight * 4);
  if (keyState_) xkb_state_unref(keyState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
}

void Seat::Bind(wl_seat* seat) {
  wl_seat_add_listener(seat, &kSeatListener, this);
}

void Seat::MakeCursor() {
  // Our own cursor, shown while the program's cursor count says so.
  const Globals& g = connection_.Bound();
  void* mapping = nullptr;
  // Four bytes a pixel: 12 x 19 x 4 = 912.
  const size_t size = size_t(kArrowWidth) * kArrowHeight * 4;
  const int fd = SharedMemory(size, &mapping);
  // With no cursor surface, ApplyCursor hides the pointer instead.
  if (fd < 0) return;
  auto* px = static_cast<std::uint32_t*>(mapping);
  for (int y = 0; y < kArrowHeight; ++y)
    for (int x = 0; x < kArrowWidth; ++x) {
      const char c = kArrow[y][x];
      px[y * kArrowWidth + x] = c == '#' ? 0xff000000 : c == '.' ? 0xffffffff : 0;
    }
  wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, std::int32_t(size));
  cursorBuffer_ = wl_shm_pool_create_buffer(pool, 0, kArrowWidth, kArrowHeight, kArrowWidth * 4,
                                            WL_SHM_FORMAT_ARGB8888);
  // The buffer keeps the pool's memory alive, so the pool and the descriptor can go at once. Our
  // mapping is kept for the destructor.
  wl_shm_pool_destroy(pool);
  close(fd);
  cursorMapping_ = mapping;
  cursorSurface_ = wl_compositor_create_surface(g.compositor);
  wl_surface_attach(cursorSurface_, cursorBuffer_, 0, 0);
  wl_surface_damage_buffer(cursorSurface_, 0, 0, kArrowWidth, kArrowHeight);
  // The image is committed once; ApplyCursor afterwards only attaches this surface to the pointer
  // or takes it off.
  wl_surface_commit(cursorSurface_);
}

void Seat::SetCursorCount(int count) {
  // Kept even while the pointer is elsewhere: ApplyCursor then does nothing, and the next enter
  // applies the count.
  cursorCount_ = count;
  ApplyCursor();
}

void Seat::ApplyCursor() {
  if (!pointer_ || !pointerOutput_) return;
  // A null surface hides the pointer: a count of -1 hides it, 0 shows it. The hot spot (0, 0) is
  // the arrow's tip.
  if (cursorCount_ < 0 || !cursorSurface_)
    wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
  else
    wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_, 0, 0);
}

void Seat::OutputGone(const Output& output) {
  if (pointerOutput_ == &output) pointerOutput_ = nullptr;
  // The finger itself stays, so that its lift is still noted; only the pointer to the output, soon
  // invalid, is dropped.
  if (finger_ && finger_->output == &output) finger_->output = nullptr;
}

void Seat::ScreenDown() {
  pointerOutput_ = nullptr;
  repeatKey_ = 0;
  finger_.reset();
}

void Seat::RepeatIfDue() {
  if (!repeatKey_ || MonotonicNs() < repeatDueNs_) return;
  const std::uint32_t key = repeatKey_;
  // Counted from the time it was due, not from now, so late calls do not slow the rate: at 25 a
  // second the steps stay 40 ms apart. One call notes one repeat. The max keeps a rate of 0 from
  // dividing by zero.
  repeatDueNs_ += std::int64_t(1000000000) / std::max(1, repeatRate_);
  KeyEvent(key, true, true);
}

std::vector<SeatEvent> Seat::TakeNoted() {
  std::vector<SeatEvent> events;
  // The swap leaves noted_ empty, so what comes while the caller works through this batch waits
  // for the next.
  events.swap(noted_);
  return events;
}

void Seat::ScreenPoint(const Output* o, double sx, double sy, int* x, int* y) const {
  // The surface's logical point, in its buffers' pixels.
  if (o && o->surfaceWidth > 0 && o->surfaceHeight > 0) {
    // On a surface 1920 wide with buffers 3840 wide, 100.5 becomes 201.
    sx = sx * o->buffers.Width() / o->surfaceWidth;
    sy = sy * o->buffers.Height() / o->surfaceHeight;
  }
  // floor, not a plain cast, which rounds towards zero: -0.5 must become -1, outside the edge, and
  // not pixel 0.
  const int px = int(std::floor(sx)), py = int(std::floor(sy));
  if (!o || o->placement.Empty()) {
    *x = px;
    *y = py;
    return;
  }
  PointInPicture(px, py, screen_.Width(), screen_.Height(), o->placement, x, y);
}

// The caller sets the kind and, where they apply, the button or wheel delta; the point and the
// held buttons are filled in here.
void Seat::NotePointer(shared::InputEvent e) {
  ScreenPoint(pointerOutput_, pointerX_, pointerY_, &e.x, &e.y);
  e.leftHeld = (buttons_ & 1) != 0;
  e.middleHeld = (buttons_ & 2) != 0;
  e.rightHeld = (buttons_ & 4) != 0;
  SeatEvent noted;
  noted.input = e;
  noted_.push_back(std::move(noted));
}

// finger_ must be set: it is read unchecked.
void Seat::NoteTouch(shared::InputEvent::Kind kind) {
  SeatEvent noted;
  shared::InputEvent& e = noted.input;
  e.kind = kind;
  e.button = shared::MouseButton::Left;
  e.x = finger_->x;
  e.y = finger_->y;
  noted_.push_back(std::move(noted));
}

void Seat::KeyEvent(std::uint32_t code, bool down, bool repeat) {
  if (!keymap_ || !keyState_) return;
  // XKB key codes are the evdev codes plus 8: KEY_A, 30, is 38.
  const xkb_keycode_t keycode = code + 8;
  if (!repeat) {
    // The latest repeating key pressed takes over the repeat. A key the keymap does not repeat
    // leaves the current one running, as does the release of another key. Repeats skip this block,
    // since RepeatIfDue has already set the next time.
    if (down && xkb_keymap_key_repeats(keymap_, keycode) && repeatRate_ > 0) {
      repeatKey_ = code;
      // Widened before multiplying: 600 ms is 600,000,000 ns, and delays from 2148 ms up would
      // overflow 32 bits.
      repeatDueNs_ = MonotonicNs() + std::int64_t(repeatDelay_) * kNsPerMs;
    } else if (!down && repeatKey_ == code) {
      repeatKey_ = 0;
    }
  }
  SeatEvent e;
  e.input.kind = down ? shared::InputEvent::Kind::KeyDown : shared::InputEvent::Kind::KeyUp;
  e.input.repeat = repeat;
  // The symbol at the key's first level, whatever is held: the key, not what it types.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState_, keycode);
  const xkb_keysym_t* syms = nullptr;
  // Level 0 of the layout in force: with Shift held, the A key of a Latin layout still gives `a`.
  // A key without a layout falls back to layout 0. The symbols belong to the keymap and are not
  // freed.
  const int n = xkb_keymap_key_get_syms_by_level(
      keymap_, keycode, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
  e.keysym = n > 0 ? syms[0] : XKB_KEY_NoSymbol;
  e.input.key = VirtualKeyOfKeysym(e.keysym);
  e.input.alt = ModActive(keyState_, XKB_MOD_NAME_ALT);
  e.input.shift = ModActive(keyState_, XKB_MOD_NAME_SHIFT);
  e.input.control = ModActive(keyState_, XKB_MOD_NAME_CTRL);
  if (down) {
    char buffer[64];
    const int length = xkb_state_key_get_utf8(keyState_, keycode, buffer, sizeof buffer);
    // The length returned is the one needed, even if the text was cut. At most 63 bytes fit beside
    // the terminating null; anything longer is left out whole, not cut inside a character.
    if (length > 0 && size_t(length) < sizeof buffer) e.text.assign(buffer, size_t(length));
    // The text may be part of a password. An ordinary memset just before the buffer goes out of
    // scope could be optimised away.
    explicit_bzero(buffer, sizeof buffer);
  }
  e.code = code;  // for the form's pressed-key check
  noted_.push_back(std::move(e));
}

// Keeps state between calls (keys held, the last press), so each event should pass through once
// and in order.
std::optional<shared::InputEvent> Seat::ForForm(const SeatEvent& event) {
  using Kind = shared::InputEvent::Kind;
  shared::InputEvent e = event.input;
  switch (e.kind) {
    case Kind::KeyDown:
      if (keysDown_.Press(event.code)) e.repeat = true;
      break;
    case Kind::KeyUp:
      if (!keysDown_.Release(event.code)) return std::nullopt;  // pressed before our screen
      break;
    case Kind::ButtonDown: {
      // The second press soon after the first, near it, is a double click.
      const std::int64_t now = MonotonicNs() / kNsPerMs;
      // Same button, in time and near: left at (50, 50), then left at (53, 48) 300 ms later is a
      // double click.
      const bool second = lastPressMs_ && e.button == lastPressButton_ &&
                          now - *lastPressMs_ <= kDoubleClickMs &&
                          std::abs(e.x - lastPressX_) <= kDoubleClickSlop &&
                          std::abs(e.y - lastPressY_) <= kDoubleClickSlop;
      if (second) e.kind = Kind::DoubleClick;
      // A double click forgets the press, so a third quick press starts anew: three in a row give
      // ButtonDown, DoubleClick, ButtonDown.
      lastPressMs_ = second ? std::nullopt : std::optional<std::int64_t>(now);
      lastPressButton_ = e.button;
      lastPressX_ = e.x;
      lastPressY_ = e.y;
      break;
    }
    default:
      break;
  }
  return e;
}

}  // namespace platform::wayland
