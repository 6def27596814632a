#include "platform/backend/wayland/wayland.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "platform/backend/wayland/dialogs.h"
#include "platform/backend/wayland/keys.h"
#include "platform/backend/wayland/text.h"
#include "platform/backend/wayland/window_locks.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/base/strings.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/graphics/monitors.h"
#include "platform/machine/machine.h"
#include "platform/printer/printer.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::uint32_t kBlack = 0x000000;
constexpr int kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;

// Our own pointer: an arrow, 12 x 19, '#' black, '.' white, the rest transparent.
constexpr const char* kArrow[] = {
    "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ",
    "#....#      ", "#.....#     ", "#......#    ", "#.......#   ", "#........#  ",
    "#.........# ", "#..........#", "#......#####", "#...#..#    ", "#..# #..#   ",
    "#.#  #..#   ", "##    #..#  ", "      #..#  ", "       ##   ",
};
constexpr int kArrowWidth = 12, kArrowHeight = 19;

// An anonymous shared-memory file of `size` bytes, mapped; -1 when it cannot be had.
int SharedMemory(size_t size, void** mapping) {
  const int fd = memfd_create("vistaloop-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    return -1;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return -1;
  }
  *mapping = p;
  return fd;
}

WPARAM MouseKeyFlags(unsigned buttons, bool shift, bool control) {
  WPARAM keys = 0;
  if (buttons & 1) keys |= 0x01;  // MK_LBUTTON
  if (buttons & 4) keys |= 0x02;  // MK_RBUTTON
  if (shift) keys |= 0x04;
  if (control) keys |= 0x08;
  if (buttons & 2) keys |= 0x10;  // MK_MBUTTON
  return keys;
}

}  // namespace

// What a person did, noted in the protocol's callbacks and handled after the dispatch, outside
// them (nothing of ours runs inside a C callback).
struct InputEvent {
  enum class Type { Key, Button, Motion, Wheel };
  Type type = Type::Key;
  bool down = false;
  bool repeat = false;
  std::uint32_t keysym = 0;
  std::string text;  // what the key types, UTF-8
  bool alt = false, shift = false, control = false;
  int button = 0;    // 1 left, 2 middle, 3 right
  int x = 0, y = 0;  // screen coordinates
  int notches = 0;   // the wheel: away from the person positive
  unsigned buttons = 0;
};

struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool busy = false;
  Region stale;  // what changed since this buffer was last drawn
};

// One wl_output and, while the screen is up, our layer surface on it.
struct Output {
  WaylandBackend::Impl* impl = nullptr;
  std::uint32_t globalName = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;
  // Where and how large it is in the compositor's layout, in logical pixels.
  int x = 0, y = 0, width = 0, height = 0;
  bool logical = false;  // from xdg-output (else from the mode and the scale)
  int modeWidth = 0, modeHeight = 0, scale = 1;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  bool known = false;  // its first done event came

  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  zwp_idle_inhibitor_v1* idle = nullptr;
  bool configured = false;
  bool ackPending = false;
  std::uint32_t serial = 0;
  int configuredWidth = 0, configuredHeight = 0;
  int bufferWidth = 0, bufferHeight = 0;
  void* mapping = nullptr;
  size_t mappingSize = 0;
  ShmBuffer buffers[2];
  wl_callback* frame = nullptr;
  Region pending;  // damage since the last commit
  bool closed = false;
  Rect placement;  // where the screen's content lies on this surface

  int LogicalWidth() const {
    if (logical) return width;
    const bool turned = transform & 1;
    return std::max(1, (turned ? modeHeight : modeWidth) / std::max(1, scale));
  }
  int LogicalHeight() const {
    if (logical) return height;
    const bool turned = transform & 1;
    return std::max(1, (turned ? modeWidth : modeHeight) / std::max(1, scale));
  }
};

struct WaylandBackend::Impl : desktop::AudioLoop {
  Machine& machine;
  std::int64_t startNs = MonotonicNs();
  std::string lockFolder;

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  zwlr_input_inhibit_manager_v1* inhibitManager = nullptr;
  zwp_idle_inhibit_manager_v1* idleManager = nullptr;
  zxdg_output_manager_v1* xdgOutputManager = nullptr;
  std::uint32_t layerShellVersion = 0;
  std::vector<std::unique_ptr<Output>> outputs;
  bool lost = false;

  // The seat.
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  bool keyboardCameWhileUp = false;
  std::int32_t repeatRate = 25, repeatDelay = 600;
  std::uint32_t repeatKey = 0;  // the evdev code that repeats, 0 for none
  std::int64_t repeatDueNs = 0;
  std::set<std::uint32_t> keysDown;  // evdev codes pressed on our surfaces for the form
  Output* pointerOutput = nullptr;
  std::uint32_t pointerSerial = 0;
  double pointerX = 0, pointerY = 0;  // on the pointer's surface
  unsigned buttons = 0;               // 1 left, 2 middle, 4 right
  int pendingDiscrete = 0;
  std::int64_t lastPressMs = -1000000;
  int lastPressButton = 0, lastPressX = 0, lastPressY = 0;
  wl_surface* cursorSurface = nullptr;
  wl_buffer* cursorBuffer = nullptr;
  void* cursorMapping = nullptr;
  std::vector<InputEvent> input;

  // The screen: what the primary output shows, the others scaled.
  int screenWidth = 0, screenHeight = 0;
  std::vector<std::uint32_t> content;
  Region contentDamage;
  bool screenUp = false;
  zwlr_input_inhibitor_v1* inhibitor = nullptr;
  bool screenSaverRunning = false;
  int cursorCount = 0;
  std::int64_t lastCanvasNs = 0;

  // The forms we show (the display window), by handle, and their lock files.
  std::map<HWND, std::unique_ptr<WindowLock>> shown;
  std::vector<DrawnDialog*> dialogs;  // open, the latest last
  std::unique_ptr<TextRenderer> text;

  // The sound's wake-ups from its audio thread come through a pipe the loop watches.
  int wakePipe[2] = {-1, -1};
  std::unique_ptr<desktop::AudioOutput> audio;

  explicit Impl(Machine& m) : machine(m) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    audio = std::make_unique<desktop::AudioOutput>(*this);
  }
  ~Impl() override;
  void Awake(void (*fn)(void*), void* data) override;
  void After(double seconds, void (*fn)(void*), void* data) override;
  void Cancel(void (*fn)(void*), void* data) override;
  void RunWakeUps();
  struct Delayed {
    std::int64_t dueNs;
    void (*fn)(void*);
    void* data;
  };
  std::vector<Delayed> delayed;  // the sound's, on the main thread

  // Connection.
  bool Connect(const std::string& displayName, std::string* why);
  // Sleeps until the connection has something or `untilNs` (< 0: no end) passes; reads and
  // dispatches what came. False when the connection is gone.
  bool Pump(std::int64_t untilNs);
  void CheckConnection();
  Output* OutputOf(wl_surface* surface);
  Output* Primary();
  void AddOutput(std::uint32_t name, std::uint32_t version);
  void RemoveOutput(std::uint32_t name);

  // The screen.
  void ScreenUp();
  void ScreenDown();
  void MakeSurface(Output& o);
  void DestroySurface(Output& o);
  void Place(Output& o);
  void UpdateIdleInhibitors();
  void ApplyCursor();
  void DamageScreen(const Rect& area);
  void Compose(const Rect& area);
  void DrawLabels(TForm& form, const PixelTarget& target, const Rect& area);
  void Present();
  void Commit(Output& o);
  bool MakeBuffers(Output& o, int width, int height);
  void FreeBuffers(Output& o);
  void Render(Output& o, ShmBuffer& b, const Rect& area);
  TForm* ScreenForm() const;

  // Input.
  void HandleInput();
  void PostToForm(const InputEvent& e);
  void KeyEvent(std::uint32_t code, bool down, bool repeat);
  void ScreenPoint(Output* o, double sx, double sy, int* x, int* y) const;

  // The loop of a dialog of ours: until it is answered or the program ends.
  void RunDialog(DrawnDialog& dialog, bool throughHook);
  void WaitUntil(std::int64_t deadlineMs);
};

// ---------------------------------------------------------------------------------------------
// Protocol callbacks: they note what came and return.

namespace {

using Impl = WaylandBackend::Impl;

void ShmFormat(void*, wl_shm*, std::uint32_t) {}
const wl_shm_listener kShmListener = {ShmFormat};

void BufferRelease(void* data, wl_buffer*) {
  static_cast<ShmBuffer*>(data)->busy = false;
}
const wl_buffer_listener kBufferListener = {BufferRelease};

void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
  auto* o = static_cast<Output*>(data);
  if (o->frame == callback) o->frame = nullptr;
  wl_callback_destroy(callback);
}
const wl_callback_listener kFrameListener = {FrameDone};

void OutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                    std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
  auto* o = static_cast<Output*>(data);
  if (!o->logical) {
    o->x = x;
    o->y = y;
  }
  o->transform = transform;
}
void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
  auto* o = static_cast<Output*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->modeWidth = width;
    o->modeHeight = height;
  }
}
void OutputDone(void* data, wl_output*) {
  static_cast<Output*>(data)->known = true;
}
void OutputScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<Output*>(data)->scale = std::max(1, factor);
}
void OutputName(void* data, wl_output*, const char* name) {
  try {
    static_cast<Output*>(data)->name = name ? name : "";
  } catch (...) {
  }
}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScale,    OutputName, OutputDescription};

void XdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->logical = true;
}
void XdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->width = width;
  o->height = height;
  o->logical = true;
}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void*, zxdg_output_v1*, const char*) {}
void XdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {XdgPosition, XdgSize, XdgDone, XdgName,
                                                    XdgDescription};

void LayerConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                    std::uint32_t height) {
  auto* o = static_cast<Output*>(data);
  o->serial = serial;
  o->ackPending = true;
  o->configured = true;
  o->configuredWidth = int(width);
  o->configuredHeight = int(height);
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) {
  static_cast<Output*>(data)->closed = true;
}
const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

// The keyboard.
void KeyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
  auto* impl = static_cast<Impl*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap =
      xkb_keymap_new_from_string(impl->xkb, static_cast<const char*>(text),
                                 XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (impl->keyState) xkb_state_unref(impl->keyState);
  if (impl->keymap) xkb_keymap_unref(impl->keymap);
  impl->keymap = keymap;
  impl->keyState = state;
}
void KeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
  auto* impl = static_cast<Impl*>(data);
  // Keys held when our screen takes the keyboard are not the person's input to the display:
  // their releases are dropped. But a keyboard that came while the screen was up (plugged in,
  // or a virtual one) was pressed on our screen: what it holds counts.
  if (!impl->keyboardCameWhileUp || !keys) return;
  impl->keyboardCameWhileUp = false;
  try {
    const auto* codes = static_cast<const std::uint32_t*>(keys->data);
    for (size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i)
      impl->KeyEvent(codes[i], true, false);
  } catch (...) {
  }
}
void KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  static_cast<Impl*>(data)->repeatKey = 0;
}
void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                 std::uint32_t state) {
  try {
    static_cast<Impl*>(data)->KeyEvent(key, state == WL_KEYBOARD_KEY_STATE_PRESSED, false);
  } catch (...) {
    // The key is lost; nothing crosses the library.
  }
}
void KeyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->keyState)
    xkb_state_update_mask(impl->keyState, depressed, latched, locked, 0, 0, group);
}
void KeyboardRepeat(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  auto* impl = static_cast<Impl*>(data);
  impl->repeatRate = rate;
  impl->repeatDelay = delay;
}
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// The pointer.
void PointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
  auto* impl = static_cast<Impl*>(data);
  impl->pointerOutput = impl->OutputOf(surface);
  impl->pointerSerial = serial;
  impl->pointerX = wl_fixed_to_double(x);
  impl->pointerY = wl_fixed_to_double(y);
  impl->ApplyCursor();
}
void PointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
  static_cast<Impl*>(data)->pointerOutput = nullptr;
}
void PointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* impl = static_cast<Impl*>(data);
  impl->pointerX = wl_fixed_to_double(x);
  impl->pointerY = wl_fixed_to_double(y);
  try {
    InputEvent e;
    e.type = InputEvent::Type::Motion;
    impl->ScreenPoint(impl->pointerOutput, impl->pointerX, impl->pointerY, &e.x, &e.y);
    e.buttons = impl->buttons;
    impl->input.push_back(std::move(e));
  } catch (...) {
  }
}
void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
  auto* impl = static_cast<Impl*>(data);
  const int which = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
  if (which == 0) return;  // side buttons: no message of their own
  const unsigned bit = which == 1 ? 1u : which == 2 ? 2u : 4u;
  const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (down)
    impl->buttons |= bit;
  else
    impl->buttons &= ~bit;
  try {
    InputEvent e;
    e.type = InputEvent::Type::Button;
    e.down = down;
    e.button = which;
    impl->ScreenPoint(impl->pointerOutput, impl->pointerX, impl->pointerY, &e.x, &e.y);
    e.buttons = impl->buttons;
    impl->input.push_back(std::move(e));
  } catch (...) {
  }
}
void PointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
  auto* impl = static_cast<Impl*>(data);
  if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
  const double v = wl_fixed_to_double(value);
  // Wayland's axis grows towards the person; Windows' wheel delta the other way.
  int notches = impl->pendingDiscrete != 0 ? -impl->pendingDiscrete : (v > 0 ? -1 : v < 0 ? 1 : 0);
  impl->pendingDiscrete = 0;
  if (notches == 0) return;
  try {
    InputEvent e;
    e.type = InputEvent::Type::Wheel;
    e.notches = notches;
    impl->ScreenPoint(impl->pointerOutput, impl->pointerX, impl->pointerY, &e.x, &e.y);
    e.buttons = impl->buttons;
    impl->input.push_back(std::move(e));
  } catch (...) {
  }
}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void PointerAxisDiscrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) static_cast<Impl*>(data)->pendingDiscrete = discrete;
}
// The seat is bound at version 5: the events of later versions never come.
const wl_pointer_listener kPointerListener = {
    PointerEnter, PointerLeave,      PointerMotion,   PointerButton,       PointerAxis,
    PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, nullptr,
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION  // libwayland 1.23
    nullptr,
#endif
};

void SeatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
  auto* impl = static_cast<Impl*>(data);
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !impl->keyboard) {
    impl->keyboard = wl_seat_get_keyboard(seat);
    impl->keyboardCameWhileUp = impl->screenUp;
    wl_keyboard_add_listener(impl->keyboard, &kKeyboardListener, impl);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && impl->keyboard) {
    wl_keyboard_destroy(impl->keyboard);
    impl->keyboard = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !impl->pointer) {
    impl->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(impl->pointer, &kPointerListener, impl);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && impl->pointer) {
    wl_pointer_destroy(impl->pointer);
    impl->pointer = nullptr;
    impl->pointerOutput = nullptr;
  }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

void RegistryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto* impl = static_cast<Impl*>(data);
  const std::string_view what = interface;
  auto bind = [&](const wl_interface* iface, std::uint32_t most) {
    return wl_registry_bind(registry, name, iface, std::min(version, most));
  };
  if (what == wl_compositor_interface.name && version >= 4) {
    impl->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (what == wl_shm_interface.name) {
    impl->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    wl_shm_add_listener(impl->shm, &kShmListener, impl);
  } else if (what == wl_seat_interface.name && !impl->seat) {
    impl->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(impl->seat, &kSeatListener, impl);
  } else if (what == zwlr_layer_shell_v1_interface.name) {
    impl->layerShellVersion = std::min(version, 4u);
    impl->layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (what == zwlr_input_inhibit_manager_v1_interface.name) {
    impl->inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(
        bind(&zwlr_input_inhibit_manager_v1_interface, 1));
  } else if (what == zwp_idle_inhibit_manager_v1_interface.name) {
    impl->idleManager =
        static_cast<zwp_idle_inhibit_manager_v1*>(bind(&zwp_idle_inhibit_manager_v1_interface, 1));
  } else if (what == zxdg_output_manager_v1_interface.name) {
    impl->xdgOutputManager =
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    for (auto& o : impl->outputs)
      if (!o->xdgOutput) {
        o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(impl->xdgOutputManager, o->output);
        zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutputListener, o.get());
      }
  } else if (what == wl_output_interface.name) {
    try {
      impl->AddOutput(name, version);
    } catch (...) {
    }
  }
}
void RegistryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  try {
    static_cast<Impl*>(data)->RemoveOutput(name);
  } catch (...) {
  }
}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The connection.

WaylandBackend::Impl::~Impl() {
  // The audio thread stops before the pipe it writes to goes.
  audio.reset();
  for (int fd : wakePipe)
    if (fd >= 0) close(fd);
  if (display) {
    ScreenDown();
    for (auto& o : outputs) {
      if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
      if (o->output) wl_output_destroy(o->output);
    }
    outputs.clear();
    if (cursorBuffer) wl_buffer_destroy(cursorBuffer);
    if (cursorSurface) wl_surface_destroy(cursorSurface);
    if (keyboard) wl_keyboard_destroy(keyboard);
    if (pointer) wl_pointer_destroy(pointer);
    if (seat) wl_seat_destroy(seat);
    if (inhibitManager) zwlr_input_inhibit_manager_v1_destroy(inhibitManager);
    if (idleManager) zwp_idle_inhibit_manager_v1_destroy(idleManager);
    if (xdgOutputManager) zxdg_output_manager_v1_destroy(xdgOutputManager);
    if (layerShell) {
      if (layerShellVersion >= 3)
        zwlr_layer_shell_v1_destroy(layerShell);
      else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
    }
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
  }
  if (cursorMapping) munmap(cursorMapping, size_t(kArrowWidth) * kArrowHeight * 4);
  if (keyState) xkb_state_unref(keyState);
  if (keymap) xkb_keymap_unref(keymap);
  if (xkb) xkb_context_unref(xkb);
}

namespace {

struct WakeUp {
  void (*fn)(void*);
  void* data;
};

}  // namespace

void WaylandBackend::Impl::Awake(void (*fn)(void*), void* data) {
  // One write of less than PIPE_BUF bytes: whole, whichever thread writes.
  const WakeUp w{fn, data};
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], &w, sizeof w);
}

void WaylandBackend::Impl::After(double seconds, void (*fn)(void*), void* data) {
  delayed.push_back(Delayed{MonotonicNs() + std::int64_t(seconds * 1e9), fn, data});
}

void WaylandBackend::Impl::Cancel(void (*fn)(void*), void* data) {
  delayed.erase(std::remove_if(delayed.begin(), delayed.end(),
                               [&](const Delayed& d) { return d.fn == fn && d.data == data; }),
                delayed.end());
}

void WaylandBackend::Impl::RunWakeUps() {
  if (wakePipe[0] >= 0) {
    WakeUp w{};
    while (read(wakePipe[0], &w, sizeof w) == ssize_t(sizeof w))
      if (w.fn) w.fn(w.data);
  }
  // What is due of the delays, each once; one may ask for another meanwhile.
  const std::int64_t now = MonotonicNs();
  std::vector<Delayed> due;
  for (auto it = delayed.begin(); it != delayed.end();) {
    if (it->dueNs <= now) {
      due.push_back(*it);
      it = delayed.erase(it);
    } else {
      ++it;
    }
  }
  for (const Delayed& d : due) d.fn(d.data);
}

void WaylandBackend::Impl::AddOutput(std::uint32_t name, std::uint32_t version) {
  auto o = std::make_unique<Output>();
  o->impl = this;
  o->globalName = name;
  o->output = static_cast<wl_output*>(
      wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
  wl_output_add_listener(o->output, &kOutputListener, o.get());
  if (xdgOutputManager) {
    o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager, o->output);
    zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutputListener, o.get());
  }
  outputs.push_back(std::move(o));
}

void WaylandBackend::Impl::RemoveOutput(std::uint32_t name) {
  for (auto it = outputs.begin(); it != outputs.end(); ++it) {
    Output& o = **it;
    if (o.globalName != name) continue;
    if (pointerOutput == &o) pointerOutput = nullptr;
    DestroySurface(o);
    if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
    if (o.output) {
      if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(o.output)) >= 3)
        wl_output_release(o.output);
      else
        wl_output_destroy(o.output);
    }
    outputs.erase(it);
    return;
  }
}

bool WaylandBackend::Impl::Connect(const std::string& displayName, std::string* why) {
  display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
  if (!display) {
    *why = "cannot connect to the Wayland display '" + displayName + "' (WAYLAND_DISPLAY)";
    return false;
  }
  xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, this);
  // The globals, then what they tell of themselves (outputs, the seat's devices, the keymap).
  for (int i = 0; i < 3; ++i)
    if (wl_display_roundtrip(display) < 0) {
      *why = "the Wayland display '" + displayName + "' closed the connection";
      return false;
    }
  std::vector<std::string> missing;
  if (!compositor) missing.push_back("wl_compositor 4");
  if (!shm) missing.push_back("wl_shm");
  if (!seat) missing.push_back("wl_seat");
  if (!layerShell) missing.push_back("zwlr_layer_shell_v1");
  if (!inhibitManager) missing.push_back("zwlr_input_inhibit_manager_v1");
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    *why = "the Wayland compositor does not offer " + list;
    return false;
  }
  if (!xkb) {
    *why = "xkbcommon could not be set up";
    return false;
  }
  if (!Primary()) {
    *why = "the Wayland compositor shows no output";
    return false;
  }
  if (!idleManager)
    std::fprintf(stderr,
                 "%s: the Wayland compositor offers no idle inhibitor "
                 "(zwp_idle_inhibit_manager_v1): its idle timer may blank the screen under the "
                 "display\n",
                 ProgramName());
  Output* primary = Primary();
  screenWidth = primary->LogicalWidth();
  screenHeight = primary->LogicalHeight();
  content.assign(size_t(screenWidth) * size_t(screenHeight), kBlack);
  text = std::make_unique<TextRenderer>();
  // Our own cursor, shown while the program's cursor count says so.
  void* mapping = nullptr;
  const size_t size = size_t(kArrowWidth) * kArrowHeight * 4;
  const int fd = SharedMemory(size, &mapping);
  if (fd >= 0) {
    auto* px = static_cast<std::uint32_t*>(mapping);
    for (int y = 0; y < kArrowHeight; ++y)
      for (int x = 0; x < kArrowWidth; ++x) {
        const char c = kArrow[y][x];
        px[y * kArrowWidth + x] = c == '#' ? 0xff000000 : c == '.' ? 0xffffffff : 0;
      }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
    cursorBuffer = wl_shm_pool_create_buffer(pool, 0, kArrowWidth, kArrowHeight, kArrowWidth * 4,
                                             WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    cursorMapping = mapping;
    cursorSurface = wl_compositor_create_surface(compositor);
    wl_surface_attach(cursorSurface, cursorBuffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface, 0, 0, kArrowWidth, kArrowHeight);
    wl_surface_commit(cursorSurface);
  }
  return true;
}

Output* WaylandBackend::Impl::Primary() {
  // Wayland has no primary output: the one at the origin of the layout, else the first the
  // compositor announced.
  Output* first = nullptr;
  for (auto& o : outputs) {
    if (!o->known && !o->logical) continue;
    if (!first) first = o.get();
    if (o->x == 0 && o->y == 0) return o.get();
  }
  return first;
}

Output* WaylandBackend::Impl::OutputOf(wl_surface* surface) {
  for (auto& o : outputs)
    if (o->surface && o->surface == surface) return o.get();
  return nullptr;
}

void WaylandBackend::Impl::CheckConnection() {
  if (lost || !display) return;
  const int error = wl_display_get_error(display);
  if (error == 0) return;
  lost = true;
  const wl_interface* iface = nullptr;
  std::uint32_t id = 0;
  const std::uint32_t code = wl_display_get_protocol_error(display, &iface, &id);
  if (error == EPROTO && iface)
    std::fprintf(stderr, "%s: the Wayland compositor ended the connection (%s error %u)%s\n",
                 ProgramName(), iface->name, code,
                 std::string_view(iface->name) == "zwlr_input_inhibit_manager_v1"
                     ? ": another program holds all input"
                     : "");
  else
    std::fprintf(stderr, "%s: the Wayland connection was lost: %s\n", ProgramName(),
                 std::strerror(error));
}

bool WaylandBackend::Impl::Pump(std::int64_t untilNs) {
  if (lost) return false;
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) {
      CheckConnection();
      return false;
    }
  }
  // Everything we asked goes out first; a full socket waits for room.
  while (wl_display_flush(display) < 0 && errno == EAGAIN) {
    pollfd out{wl_display_get_fd(display), POLLOUT, 0};
    poll(&out, 1, 100);
  }
  std::int64_t until = untilNs;
  if (repeatKey && (until < 0 || repeatDueNs < until)) until = repeatDueNs;
  for (const Delayed& d : delayed)
    if (until < 0 || d.dueNs < until) until = d.dueNs;
  pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  const nfds_t count = wakePipe[0] >= 0 ? 2 : 1;
  int ready = 0;
  for (;;) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (until >= 0) {
      const std::int64_t left = std::max<std::int64_t>(0, until - MonotonicNs());
      wait.tv_sec = time_t(left / 1000000000);
      wait.tv_nsec = long(left % 1000000000);
      timeout = &wait;
    }
    ready = ppoll(fds, count, timeout, nullptr);
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    if (wl_display_read_events(display) < 0) {
      CheckConnection();
      if (lost) return false;
    }
  } else {
    wl_display_cancel_read(display);
  }
  if (fds[0].revents & (POLLHUP | POLLERR)) {
    lost = true;
    std::fprintf(stderr, "%s: the Wayland connection was lost\n", ProgramName());
    return false;
  }
  if (wl_display_dispatch_pending(display) < 0) {
    CheckConnection();
    return false;
  }
  RunWakeUps();
  if (repeatKey && MonotonicNs() >= repeatDueNs) {
    const std::uint32_t key = repeatKey;
    repeatDueNs += std::int64_t(1000000000) / std::max(1, repeatRate);
    KeyEvent(key, true, true);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The screen.

TForm* WaylandBackend::Impl::ScreenForm() const {
  for (const auto& [handle, lock] : shown)
    if (auto* form = dynamic_cast<TForm*>(Application->TargetOf(handle))) return form;
  return nullptr;
}

void WaylandBackend::Impl::Place(Output& o) {
  const int w = o.bufferWidth, h = o.bufferHeight;
  o.placement = w > 0 && h > 0 ? FitInto(screenWidth, screenHeight, Rect{0, 0, w, h}) : Rect{};
}

void WaylandBackend::Impl::MakeSurface(Output& o) {
  if (o.surface || o.closed || !(o.known || o.logical)) return;
  o.surface = wl_compositor_create_surface(compositor);
  // No input region set: the whole surface takes the pointer.
  o.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell, o.surface, o.output,
                                                  ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vistaloop");
  zwlr_layer_surface_v1_add_listener(o.layer, &kLayerListener, &o);
  zwlr_layer_surface_v1_set_anchor(
      o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
  // Over the bars and panels too: their exclusive zones do not move us.
  zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      o.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_commit(o.surface);
}

void WaylandBackend::Impl::FreeBuffers(Output& o) {
  for (ShmBuffer& b : o.buffers) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    b.buffer = nullptr;
    b.pixels = nullptr;
    b.busy = false;
    b.stale.Clear();
  }
  if (o.mapping) munmap(o.mapping, o.mappingSize);
  o.mapping = nullptr;
  o.mappingSize = 0;
  o.bufferWidth = o.bufferHeight = 0;
}

bool WaylandBackend::Impl::MakeBuffers(Output& o, int width, int height) {
  FreeBuffers(o);
  const size_t stride = size_t(width) * 4;
  const size_t one = stride * size_t(height);
  void* mapping = nullptr;
  const int fd = SharedMemory(one * 2, &mapping);
  if (fd < 0) return false;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(one * 2));
  for (int i = 0; i < 2; ++i) {
    ShmBuffer& b = o.buffers[i];
    b.buffer = wl_shm_pool_create_buffer(pool, std::int32_t(one * size_t(i)), width, height,
                                         std::int32_t(stride), WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(mapping) + one * size_t(i));
    b.stale.Add(Rect{0, 0, width, height});
  }
  wl_shm_pool_destroy(pool);
  close(fd);
  o.mapping = mapping;
  o.mappingSize = one * 2;
  o.bufferWidth = width;
  o.bufferHeight = height;
  Place(o);
  return true;
}

void WaylandBackend::Impl::DestroySurface(Output& o) {
  if (o.frame) wl_callback_destroy(o.frame);
  o.frame = nullptr;
  if (o.idle) zwp_idle_inhibitor_v1_destroy(o.idle);
  o.idle = nullptr;
  if (o.layer) zwlr_layer_surface_v1_destroy(o.layer);
  o.layer = nullptr;
  if (o.surface) wl_surface_destroy(o.surface);
  o.surface = nullptr;
  FreeBuffers(o);
  o.configured = o.ackPending = false;
  o.pending.Clear();
}

void WaylandBackend::Impl::ScreenUp() {
  if (screenUp || lost) return;
  screenUp = true;
  for (auto& o : outputs) MakeSurface(*o);
  // Each surface gets its size in a configure event before it may show anything.
  for (int i = 0; i < 4; ++i) {
    bool all = true;
    for (auto& o : outputs)
      if (o->surface && !o->configured) all = false;
    if (all) break;
    if (wl_display_roundtrip(display) < 0) {
      CheckConnection();
      return;
    }
  }
  // From here on no other client, and no key binding of the compositor, gets input.
  if (!inhibitor) inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager);
  DamageScreen(Rect{0, 0, screenWidth, screenHeight});
  Present();
  UpdateIdleInhibitors();
  wl_display_flush(display);
}

void WaylandBackend::Impl::ScreenDown() {
  if (!screenUp) return;
  screenUp = false;
  if (inhibitor) zwlr_input_inhibitor_v1_destroy(inhibitor);
  inhibitor = nullptr;
  for (auto& o : outputs) {
    DestroySurface(*o);
    o->closed = false;
  }
  pointerOutput = nullptr;
  repeatKey = 0;
  if (!lost) wl_display_flush(display);
}

void WaylandBackend::Impl::UpdateIdleInhibitors() {
  for (auto& o : outputs) {
    const bool want = screenUp && screenSaverRunning && o->surface && idleManager;
    if (want && !o->idle) {
      o->idle = zwp_idle_inhibit_manager_v1_create_inhibitor(idleManager, o->surface);
    } else if (!want && o->idle) {
      zwp_idle_inhibitor_v1_destroy(o->idle);
      o->idle = nullptr;
    }
  }
}

void WaylandBackend::Impl::ApplyCursor() {
  if (!pointer || !pointerOutput) return;
  if (cursorCount < 0 || !cursorSurface)
    wl_pointer_set_cursor(pointer, pointerSerial, nullptr, 0, 0);
  else
    wl_pointer_set_cursor(pointer, pointerSerial, cursorSurface, 0, 0);
}

void WaylandBackend::Impl::DamageScreen(const Rect& area) {
  const Rect r = area.Intersect(Rect{0, 0, screenWidth, screenHeight});
  if (!r.Empty()) contentDamage.Add(r);
}

void WaylandBackend::Impl::DrawLabels(TForm& form, const PixelTarget& target, const Rect& area) {
  if (!text || !text->Ready()) return;
  for (const TControl* control : form.Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(control);
    if (!label || !label->Showing() || label->Caption().empty()) continue;
    std::string caption;
    const std::string& raw = label->Caption();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '&' && i + 1 < raw.size()) ++i;
      caption += raw[i];
    }
    const std::string utf8 = Utf8FromAnsi(caption);
    const int size = std::max(1, std::abs(label->Font.Height));
    const bool bold = label->Font.Bold;
    int width = label->Width(), height = label->Height();
    std::vector<std::string> lines;
    if (label->WordWrap) {
      lines = text->Wrap(utf8, width, size, bold);
    } else {
      lines = text->Wrap(utf8, 1 << 28, size, bold);
      if (label->AutoSize) {
        int widest = 0;
        for (const auto& l : lines) widest = std::max(widest, text->Measure(l, size, bold));
        width = std::max(width, widest);
        height = std::max(height, int(lines.size()) * text->LineHeight(size, bold));
      }
    }
    const int left = label->FormLeft(), top = label->FormTop();
    const Rect clip = Rect{left, top, left + width, top + height}.Intersect(area);
    if (clip.Empty()) continue;
    const TColor c = label->Font.Color;
    const std::uint32_t rgb = (std::uint32_t(ColorRed(c)) << 16) |
                              (std::uint32_t(ColorGreen(c)) << 8) | std::uint32_t(ColorBlue(c));
    int y = top;
    for (const auto& l : lines) {
      text->Draw(target, l, left, y, size, bold, rgb, clip);
      y += text->LineHeight(size, bold);
    }
  }
}

void WaylandBackend::Impl::Compose(const Rect& area) {
  const PixelTarget target{content.data(), screenWidth, screenHeight, screenWidth};
  FillRect(target, area, kBlack);
  if (TForm* form = ScreenForm()) {
    Surface& surface = form->Surface();
    const Rect r = area.Intersect(surface.Bounds());
    for (int y = r.top; y < r.bottom; ++y)
      std::memcpy(content.data() + size_t(y) * size_t(screenWidth) + size_t(r.left),
                  surface.Pixels() + size_t(y) * size_t(surface.Width()) + size_t(r.left),
                  size_t(r.Width()) * 4);
    DrawLabels(*form, target, area);
  }
  for (DrawnDialog* d : dialogs) d->Draw(target, area);
}

void WaylandBackend::Impl::Render(Output& o, ShmBuffer& b, const Rect& area) {
  const PixelTarget target{b.pixels, o.bufferWidth, o.bufferHeight, o.bufferWidth};
  const Rect r = area.Intersect(target.Bounds());
  if (r.Empty()) return;
  const Rect inside = r.Intersect(o.placement);
  // The bars beside the screen's content.
  if (inside != r) {
    FillRect(target, Rect{r.left, r.top, r.right, std::min(r.bottom, o.placement.top)}, kBlack);
    FillRect(target, Rect{r.left, std::max(r.top, o.placement.bottom), r.right, r.bottom}, kBlack);
    FillRect(target, Rect{r.left, r.top, std::min(r.right, o.placement.left), r.bottom}, kBlack);
    FillRect(target, Rect{std::max(r.left, o.placement.right), r.top, r.right, r.bottom}, kBlack);
  }
  if (inside.Empty()) return;
  // The primary's copy, the others' bilinear scale: the same rules as every screen back end.
  const PixelView source{content.data(), screenWidth, screenHeight, screenWidth};
  const platform::PixelTarget into{b.pixels, o.bufferWidth, o.bufferHeight, o.bufferWidth};
  DrawFitted(source, o.placement, into, inside);
}

void WaylandBackend::Impl::Commit(Output& o) {
  if (!o.surface || !o.configured || o.frame || lost) return;
  if (o.ackPending) {
    zwlr_layer_surface_v1_ack_configure(o.layer, o.serial);
    o.ackPending = false;
    // A size of 0 leaves it to us: the output's.
    const int w = o.configuredWidth > 0 ? o.configuredWidth : o.LogicalWidth();
    const int h = o.configuredHeight > 0 ? o.configuredHeight : o.LogicalHeight();
    if (w != o.bufferWidth || h != o.bufferHeight) {
      if (!MakeBuffers(o, w, h)) return;
      o.pending.Add(Rect{0, 0, w, h});
    }
  }
  if (o.pending.Empty() || !o.buffers[0].buffer) return;
  ShmBuffer* b = nullptr;
  for (ShmBuffer& candidate : o.buffers)
    if (!candidate.busy) {
      b = &candidate;
      break;
    }
  if (!b) return;  // both with the compositor: the next release brings one back
  for (const Rect& r : b->stale.Rects()) Render(o, *b, r);
  b->stale.Clear();
  wl_surface_attach(o.surface, b->buffer, 0, 0);
  for (const Rect& r : o.pending.Rects())
    wl_surface_damage_buffer(o.surface, r.left, r.top, r.Width(), r.Height());
  o.pending.Clear();
  o.frame = wl_surface_frame(o.surface);
  wl_callback_add_listener(o.frame, &kFrameListener, &o);
  wl_surface_commit(o.surface);
  b->busy = true;
}

void WaylandBackend::Impl::Present() {
  if (!screenUp || lost) return;
  for (auto& o : outputs) {
    if (o->closed && o->surface) DestroySurface(*o);
    if (!o->surface && !o->closed) {
      // An output that came while the screen is up gets its surface, all of it to draw.
      MakeSurface(*o);
      continue;
    }
  }
  if (!contentDamage.Empty()) {
    const std::vector<Rect> rects = contentDamage.Rects();
    contentDamage.Clear();
    for (const Rect& r : rects) Compose(r);
    for (auto& o : outputs) {
      if (!o->surface || o->bufferWidth == 0) continue;
      for (const Rect& r : rects) {
        const Rect d = FittedArea(r, screenWidth, screenHeight, o->placement)
                           .Intersect(Rect{0, 0, o->bufferWidth, o->bufferHeight});
        if (d.Empty()) continue;
        o->pending.Add(d);
        for (ShmBuffer& b : o->buffers) b.stale.Add(d);
      }
    }
  }
  for (auto& o : outputs) Commit(*o);
  wl_display_flush(display);
}

// ---------------------------------------------------------------------------------------------
// Input.

void WaylandBackend::Impl::ScreenPoint(Output* o, double sx, double sy, int* x, int* y) const {
  const int px = int(std::floor(sx)), py = int(std::floor(sy));
  if (!o || o->placement.Empty()) {
    *x = px;
    *y = py;
    return;
  }
  PointInPicture(px, py, screenWidth, screenHeight, o->placement, x, y);
}

void WaylandBackend::Impl::KeyEvent(std::uint32_t code, bool down, bool repeat) {
  if (!keymap || !keyState) return;
  const xkb_keycode_t keycode = code + 8;
  if (!repeat) {
    if (down && xkb_keymap_key_repeats(keymap, keycode) && repeatRate > 0) {
      repeatKey = code;
      repeatDueNs = MonotonicNs() + std::int64_t(repeatDelay) * kNsPerMs;
    } else if (!down && repeatKey == code) {
      repeatKey = 0;
    }
  }
  InputEvent e;
  e.type = InputEvent::Type::Key;
  e.down = down;
  e.repeat = repeat;
  // The symbol at the key's first level, whatever is held: the key, not what it types.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState, keycode);
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(
      keymap, keycode, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
  e.keysym = n > 0 ? syms[0] : XKB_KEY_NoSymbol;
  e.alt = xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
  e.shift =
      xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
  e.control =
      xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
  if (down) {
    char buffer[64];
    const int length = xkb_state_key_get_utf8(keyState, keycode, buffer, sizeof buffer);
    if (length > 0 && size_t(length) < sizeof buffer) e.text.assign(buffer, size_t(length));
    explicit_bzero(buffer, sizeof buffer);
  }
  e.button = int(code);  // the evdev code, for the form's pressed-key check
  input.push_back(std::move(e));
}

void WaylandBackend::Impl::PostToForm(const InputEvent& e) {
  TForm* form = ScreenForm();
  if (!form) return;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  switch (e.type) {
    case InputEvent::Type::Key: {
      const std::uint32_t code = std::uint32_t(e.button);
      bool heldBefore = e.repeat;
      if (e.down) {
        if (!keysDown.insert(code).second) heldBefore = true;
      } else if (keysDown.erase(code) == 0) {
        return;  // pressed before our surface had the keyboard: not ours
      }
      const bool alt = e.alt || IsAltKeysym(e.keysym);
      wParam = VirtualKeyOfKeysym(e.keysym);
      const bool system = alt || wParam == VK_F10;
      message = system ? (e.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (e.down ? WM_KEYDOWN : WM_KEYUP);
      lParam = 1 | (e.alt ? (LPARAM(1) << 29) : 0) |
               (heldBefore || !e.down ? (LPARAM(1) << 30) : 0) | (e.down ? 0 : (LPARAM(1) << 31));
      break;
    }
    case InputEvent::Type::Button: {
      static constexpr UINT kButtons[3][3] = {
          {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
          {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
          {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
      };
      int which = 1;
      if (e.down) {
        // The second press soon after the first, near it, is a double click.
        const std::int64_t now = (MonotonicNs() - startNs) / kNsPerMs;
        const bool second = e.button == lastPressButton && now - lastPressMs <= kDoubleClickMs &&
                            std::abs(e.x - lastPressX) <= kDoubleClickSlop &&
                            std::abs(e.y - lastPressY) <= kDoubleClickSlop;
        which = second ? 2 : 0;
        lastPressMs = second ? -1000000 : now;
        lastPressButton = e.button;
        lastPressX = e.x;
        lastPressY = e.y;
      }
      message = kButtons[e.button - 1][which];
      wParam = MouseKeyFlags(e.buttons, false, false);
      lParam = MAKELPARAM(e.x, e.y);
      break;
    }
    case InputEvent::Type::Motion:
      message = WM_MOUSEMOVE;
      wParam = MouseKeyFlags(e.buttons, false, false);
      lParam = MAKELPARAM(e.x, e.y);
      break;
    case InputEvent::Type::Wheel: {
      const int delta = e.notches * 120;
      message = WM_MOUSEWHEEL;
      wParam = (WPARAM(std::uint16_t(delta)) << 16) | MouseKeyFlags(e.buttons, false, false);
      lParam = MAKELPARAM(e.x, e.y);
      break;
    }
  }
  Application->PostMessage(form->Handle(), message, wParam, lParam);
}

void WaylandBackend::Impl::HandleInput() {
  // Modifier state for the mouse-key flags: as the last key event left it.
  std::vector<InputEvent> events;
  events.swap(input);
  for (InputEvent& e : events) {
    if (!dialogs.empty()) {
      DrawnDialog& d = *dialogs.back();
      bool changed = false;
      if (e.type == InputEvent::Type::Key && e.down) {
        DialogKey key;
        key.keysym = e.keysym;
        key.text = std::move(e.text);
        key.shift = e.shift;
        key.control = e.control;
        changed = d.Key(key);
        explicit_bzero(key.text.data(), key.text.size());
      } else if (e.type == InputEvent::Type::Key) {
        keysDown.erase(std::uint32_t(e.button));
      } else if (e.type == InputEvent::Type::Button && e.button == 1) {
        changed = e.down ? d.Press(e.x, e.y) : d.Release(e.x, e.y);
      }
      if (changed) DamageScreen(d.Bounds());
    } else {
      PostToForm(e);
    }
    if (!e.text.empty()) explicit_bzero(e.text.data(), e.text.size());
  }
}

void WaylandBackend::Impl::WaitUntil(std::int64_t deadlineMs) {
  Present();
  const std::int64_t until = deadlineMs < 0 ? -1 : startNs + deadlineMs * kNsPerMs;
  Pump(until);
  HandleInput();
}

void WaylandBackend::Impl::RunDialog(DrawnDialog& dialog, bool throughHook) {
  ScreenUp();
  dialogs.push_back(&dialog);
  DamageScreen(dialog.Bounds());
  while (!dialog.Answered() && !Application->Terminated() && !lost) {
    WaitUntil(Application->NextTimerDueMs());
    if (dialog.Answered()) break;
    if (throughHook)
      Application->ProcessMessages();
    else
      Application->DispatchWaitingWithoutHook();
  }
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), &dialog), dialogs.end());
  // The screen stays up (black where no window is): the display that asked comes next, and
  // taking it down in between would uncover the desktop and let input go for a moment.
  DamageScreen(dialog.Bounds());
  Present();
}

// ---------------------------------------------------------------------------------------------
// The back end.

std::unique_ptr<WaylandBackend> WaylandBackend::Open(Machine& machine,
                                                     const std::string& displayName,
                                                     std::string* why) {
  auto impl = std::make_unique<Impl>(machine);
  std::string reason;
  if (!impl->Connect(displayName, &reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  impl->lockFolder = WindowLockFolder(JoinPath(machine.Folder(), "run"));
  return std::unique_ptr<WaylandBackend>(new WaylandBackend(std::move(impl)));
}

WaylandBackend::WaylandBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandBackend::~WaylandBackend() = default;

std::int64_t WaylandBackend::NowMs() const {
  return (MonotonicNs() - impl_->startNs) / kNsPerMs;
}

std::int64_t WaylandBackend::TimeOfDayMs() const {
  return LocalTimeOfDayMs();
}

void WaylandBackend::WaitForEvents(std::int64_t deadlineMs) {
  impl_->WaitUntil(deadlineMs);
  if (impl_->lost) throw EndOfRun{1};
}

void WaylandBackend::PollEvents() {
  Impl& impl = *impl_;
  if (impl.lost) throw EndOfRun{1};
  if (wl_display_dispatch_pending(impl.display) < 0) impl.CheckConnection();
  // What has come in on the socket, without waiting.
  impl.Pump(MonotonicNs());
  impl.HandleInput();
  impl.Present();
  if (impl.lost) throw EndOfRun{1};
}

void WaylandBackend::CanvasDrawn(TForm& form) {
  Impl& impl = *impl_;
  if (!impl.shown.count(form.Handle())) return;
  // Each draw reaches the screen DrawMs after the one before, so a slide reads as motion.
  const std::int64_t due = impl.lastCanvasNs + std::int64_t(impl.machine.Facts().drawMs) * kNsPerMs;
  std::int64_t now = MonotonicNs() - impl.startNs;
  if (now < due) {
    SleepUntilMonotonicNs(impl.startNs + due);
    now = due;
  }
  // A frame the compositor has shown frees the surface for the next.
  impl.Pump(MonotonicNs());
  impl.HandleInput();
  impl.Present();
  impl.lastCanvasNs = now;
}

int WaylandBackend::ScreenWidth() const {
  return impl_->screenWidth;
}

int WaylandBackend::ScreenHeight() const {
  return impl_->screenHeight;
}

void WaylandBackend::WindowCreated(TForm&) {}

void WaylandBackend::WindowShown(TForm& form) {
  Impl& impl = *impl_;
  if (impl.shown.count(form.Handle())) return;
  // Other programs find the window by its lock file; a display that finds the lock held
  // lost a race with another one starting: it steps back, as a second display does.
  auto lock = std::make_unique<WindowLock>();
  if (!lock->Take(impl.lockFolder, form.ClassName(), form.Caption())) {
    if (errno == EWOULDBLOCK) throw EndOfRun{0};
    std::fprintf(stderr, "%s: cannot make the window's lock file in %s: %s\n", ProgramName(),
                 impl.lockFolder.c_str(), std::strerror(errno));
  }
  impl.shown[form.Handle()] = std::move(lock);
  impl.ScreenUp();
  impl.DamageScreen(Rect{0, 0, impl.screenWidth, impl.screenHeight});
  impl.Present();
  if (impl.lost) throw EndOfRun{1};
}

void WaylandBackend::WindowHidden(TForm& form) {
  Impl& impl = *impl_;
  auto it = impl.shown.find(form.Handle());
  if (it == impl.shown.end()) return;
  impl.shown.erase(it);
  impl.keysDown.clear();
  if (impl.shown.empty() && impl.dialogs.empty()) impl.ScreenDown();
}

void WaylandBackend::WindowDestroyed(TForm& form) {
  WindowHidden(form);
}

void WaylandBackend::WindowInvalidated(TForm& form, int left, int top, int right, int bottom) {
  if (impl_->shown.count(form.Handle())) impl_->DamageScreen(Rect{left, top, right, bottom});
}

HWND WaylandBackend::FindWindow(std::string_view className, std::string_view title) {
  for (const auto& [handle, lock] : impl_->shown) {
    auto* form = dynamic_cast<TForm*>(Application->TargetOf(handle));
    if (!form) continue;
    if ((className.empty() || AsciiIEquals(form->ClassName(), className)) &&
        (title.empty() || AsciiIEquals(form->Caption(), title)))
      return handle;
  }
  // Another program's window: it has no handle of ours; any non-zero one says it is there.
  return WindowLockHeld(impl_->lockFolder, className, title) ? HWND(0xFFFF0001u) : 0;
}

int WaylandBackend::ShowMessageBox(const forms::MessageBoxRequest& request) {
  Impl& impl = *impl_;
  auto dialog = DrawnDialog::MessageBox(*impl.text, request, impl.screenWidth, impl.screenHeight);
  impl.RunDialog(*dialog, /*throughHook=*/true);
  if (impl.lost) throw EndOfRun{1};
  return dialog->Answered() ? dialog->Answer() : dialog->CloseAnswer();
}

std::optional<SecretString> WaylandBackend::AskPassword() {
  Impl& impl = *impl_;
  auto dialog = DrawnDialog::Password(*impl.text, impl.screenWidth, impl.screenHeight);
  impl.RunDialog(*dialog, /*throughHook=*/false);
  if (impl.lost) throw EndOfRun{1};
  if (dialog->Answered() && dialog->Answer() == 0) return dialog->TakeSecret();
  return std::nullopt;
}

std::optional<system::PasswordChange> WaylandBackend::AskNewPassword(bool) {
  return std::nullopt;
}

std::optional<std::string> WaylandBackend::ChooseFile(const std::string&, const std::string&) {
  return std::nullopt;
}

std::unique_ptr<media::SoundDevice> WaylandBackend::CreateSoundDevice() {
  return impl_->audio->CreateDevice();
}

desktop::AudioOutput& WaylandBackend::Audio() {
  return *impl_->audio;
}

std::vector<std::string> WaylandBackend::MemoDisplayLines(const TMemo& memo) {
  return printer::MemoLinesByColumns(memo);
}

bool WaylandBackend::PrintText(const std::vector<std::string>&, std::string* error) {
  if (error) *error = "There is no printer on this display.";
  return false;
}

void WaylandBackend::CursorCountChanged(int count) {
  impl_->cursorCount = count;
  impl_->ApplyCursor();
}

void WaylandBackend::ScreenSaverRunningChanged(bool running) {
  impl_->screenSaverRunning = running;
  impl_->UpdateIdleInhibitors();
}

}  // namespace platform::wayland
