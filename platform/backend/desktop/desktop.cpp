#include "platform/backend/desktop/desktop.h"

#include <FL/Fl.H>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/backend/desktop/cups_job.h"
#include "platform/backend/desktop/dialogs.h"
#include "platform/backend/desktop/keys.h"
#include "platform/backend/desktop/peers.h"
#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/window.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/backend/shared/input.h"
#include "platform/backend/shared/signals.h"
#include "platform/backend/shared/window_locks.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/base/strings.h"
#include "platform/forms/forms.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

namespace platform::desktop {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
// The toolkit's own sizes, which the dialogs' scale scales.
constexpr int kToolkitTextSize = 14;
constexpr int kToolkitScrollBarSize = 16;

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// A hosted display's window goes with its host at any moment, also between a check and a draw:
// an error of a draw into a window that is gone (the window, its drawable, the graphics context
// and pixmaps that went with it) ends nothing: its DestroyNotify ends the run. Any other error
// goes to Xlib's own handler, as before the display was hosted.
int HostedXError(Display* d, XErrorEvent* e) {
  switch (e->error_code) {
    case BadWindow:
    case BadDrawable:
    case BadGC:
    case BadPixmap:
    case BadMatch:
      return 0;
    default: {
      // Asking for none gives Xlib's own back, without keeping it anywhere.
      XErrorHandler ours = XSetErrorHandler(nullptr);
      XErrorHandler xlib = XSetErrorHandler(ours);
      return xlib(d, e);
    }
  }
}

// The earlier of two deadlines in ms, < 0 meaning none.
std::int64_t EarlierDeadline(std::int64_t a, std::int64_t b) {
  if (a < 0) return b;
  return b < 0 ? a : std::min(a, b);
}

// The hosted display ends with the window it draws into: its destruction comes as a
// DestroyNotify to every client that selected StructureNotify on it (a selection is the
// client's own, so the daemon's stays as it was). False when the window is gone already,
// before the selection took.
bool WatchForDestruction(Display* d, Window w, long mask) {
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XSelectInput(d, w, mask | StructureNotifyMask);
  XWindowAttributes attributes{};
  const bool exists = XGetWindowAttributes(d, w, &attributes) != 0;  // after the selection
  XSetErrorHandler(previous);
  return exists;
}

bool TextMatches(Display* d, Window w, std::string_view ansiTitle) {
  bool match = false;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    match = AsciiIEquals(name, ansiTitle);
    XFree(name);
  }
  if (match) return true;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 8)
      match = AsciiIEquals(std::string_view(reinterpret_cast<char*>(data), count),
                           Utf8FromAnsi(ansiTitle));
    XFree(data);
  }
  return match;
}

// The screen's resolution in dots per inch: Xft.dpi of the X resource database (what a
// desktop's settings give the programs, `xrdb`), else the X screen's size in millimetres where
// it is sane (a size the server made up, or a screen of several monitors, may not be); 96 when
// neither tells.
double ScreenDpi(Display* d) {
  if (const char* resources = XResourceManagerString(d)) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      double dpi = 0;
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        dpi = std::strtod(value.addr, nullptr);
      XrmDestroyDatabase(db);
      if (dpi > 0 && dpi < 2000) return dpi;
    }
  }
  const int mmWide = DisplayWidthMM(d, fl_screen), mmHigh = DisplayHeightMM(d, fl_screen);
  if (mmWide <= 0 || mmHigh <= 0) return 96;
  const double across = DisplayWidth(d, fl_screen) * 25.4 / mmWide;
  const double down = DisplayHeight(d, fl_screen) * 25.4 / mmHigh;
  // Square pixels of a screen that exists: the two agree, and lie between a projector's and a
  // phone's.
  if (across < 50 || across > 600 || std::abs(across - down) > across / 10) return 96;
  return (across + down) / 2;
}

// Xlib's own handler of a broken connection prints its error number ("XIO: fatal IO error 84
// ...") before the exit handler runs: the exit handler says what happened instead.
int QuietIOError(Display*) {
  return 0;
}

bool WindowMatches(Display* d, Window w, std::string_view className, std::string_view title) {
  if (!className.empty()) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    bool same = hint.res_class && AsciiIEquals(hint.res_class, className);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!same) return false;
  }
  return title.empty() || TextMatches(d, w, title);
}

}  // namespace

std::unique_ptr<DesktopBackend> DesktopBackend::Open(Machine& machine,
                                                     const std::string& displayName,
                                                     std::string* why) {
  // An X server refuses connections for a moment while it resets (after its last client left):
  // a few tries before giving up.
  Display* display = XOpenDisplay(displayName.c_str());
  for (int attempt = 1; !display && attempt < 4; ++attempt) {
    SleepUntilMonotonicNs(MonotonicNs() + 100 * kNsPerMs);
    display = XOpenDisplay(displayName.c_str());
  }
  if (!display) {
    if (why) *why = "cannot open the X display '" + displayName + "' (DISPLAY)";
    return nullptr;
  }
  fl_open_display(display);
  XSetIOErrorHandler(&QuietIOError);
  // SDL's audio thread wakes the loop through Fl::awake, which needs the toolkit's lock set up.
  Fl::lock();
  auto presenter = std::make_unique<Presenter>();
  std::unique_ptr<DesktopBackend> backend(new DesktopBackend(machine, std::move(presenter)));
  backend->displayName_ = displayName;
  // Xlib's default would end the process from inside its call; returning instead leaves a dead
  // connection whose calls do nothing, and the loop ends the run at its next turn.
  XSetIOErrorExitHandler(display, &DesktopBackend::DisplayClosed, backend.get());
  return backend;
}

void DesktopBackend::DisplayClosed(Display*, void* self) {
  // Inside Xlib: nothing but a note (no exception crosses the library).
  auto* backend = static_cast<DesktopBackend*>(self);
  if (backend->displayLost_) return;
  backend->displayLost_ = true;
  std::fprintf(stderr, "%s: the X display '%s' was closed\n", ProgramName(),
               backend->displayName_.c_str());
}

void DesktopBackend::EndIfOver() const {
  if (displayLost_) throw EndOfRun{1};
  // The sound stops with the audio device when the run is taken down.
  if (madeWay_ || hostGone_) throw EndOfRun{0};
}

void DesktopBackend::MakeWay() {
  if (madeWay_) return;
  madeWay_ = true;
  std::fprintf(stderr,
               "%s: another program covers the whole screen (a screen locker?): the display "
               "makes way\n",
               ProgramName());
}

DesktopBackend::DesktopBackend(Machine& machine, std::unique_ptr<Presenter> presenter)
    : machine_(machine), presenter_(std::move(presenter)) {
  clock_gettime(CLOCK_MONOTONIC, &start_);
  int eventBase = 0, errorBase = 0;
  screenSaverExtension_ = XScreenSaverQueryExtension(fl_display, &eventBase, &errorBase);
  screen_ = screens_.Query();
  scale_ = DialogScale::ForDpi(ScreenDpi(fl_display));
  if (!scale_.Designed()) {
    // What the toolkit draws at its own sizes grows with the dialogs: the file chooser's text,
    // the tooltips (which follow it), the lists' and the editor's scroll bars.
    FL_NORMAL_SIZE = scale_.FontOf(kToolkitTextSize);
    Fl::scrollbar_size(scale_.Of(kToolkitScrollBarSize));
  }
  // Windows that are mapped or restacked at the top level may cover the display.
  const Window root = RootWindow(fl_display, fl_screen);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(fl_display, root, &attributes))
    XSelectInput(fl_display, root, attributes.your_event_mask | SubstructureNotifyMask);
  Fl::event_dispatch(&DesktopBackend::DispatchEvent);
  Fl::add_system_handler(&DesktopBackend::SystemEvent, this);
  // A signal wakes the toolkit's wait, and the run ends there (WaitUntil).
  if (signals_.WakeFd() >= 0)
    Fl::add_fd(
        signals_.WakeFd(), FL_READ,
        [](int, void* self) { static_cast<DesktopBackend*>(self)->signals_.Drain(); }, this);
}

DesktopBackend::~DesktopBackend() {
  Fl::remove_system_handler(&DesktopBackend::SystemEvent);
  Fl::remove_timeout(&DesktopBackend::ScreenChanged, this);
  Fl::event_dispatch(nullptr);
  foreground_.Release();
  // A hosted window that went with its host is destroyed again by the toolkit: harmless, and
  // not an error to print.
  XErrorHandler previous = hostGone_ ? XSetErrorHandler(IgnoreXError) : nullptr;
  windows_.clear();
  if (hostGone_) {
    XSync(fl_display, False);
    XSetErrorHandler(previous);
  }
  if (screenSaverSuspended_) XScreenSaverSuspend(fl_display, False);
  XFlush(fl_display);
  if (signals_.WakeFd() >= 0) Fl::remove_fd(signals_.WakeFd());
}

bool DesktopBackend::HostIn(unsigned long host, std::string* why) {
  Display* d = fl_display;
  if (host == 0) host = RootWindow(d, fl_screen);
  XSync(d, False);
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes{};
  bool exists = XGetWindowAttributes(d, host, &attributes) != 0;
  XSetErrorHandler(previous);
  if (exists && host != RootWindow(d, fl_screen))
    exists = WatchForDestruction(d, host, attributes.your_event_mask);
  if (!exists) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", host);
    if (why) *why = std::string("there is no X window ") + id + " to draw into";
    return false;
  }
  hosted_ = true;
  host_ = host;
  XSetErrorHandler(HostedXError);
  hostWidth_ = attributes.width;
  hostHeight_ = attributes.height;
  return true;
}

bool DesktopBackend::HostWindowGone(const void* xevent) {
  const XEvent& event = *static_cast<const XEvent*>(xevent);
  if (!hosted_ || event.type != DestroyNotify) return false;
  const Window gone = event.xdestroywindow.window;
  if (gone == host_) {
    hostGone_ = true;
    return false;
  }
  // Ours inside it goes first. The toolkit takes a window of its own destroyed from outside for
  // one closed by the person, and fails on it: it never sees that.
  if (!fl_find(gone)) return false;
  hostGone_ = true;
  return true;
}

std::int64_t DesktopBackend::NowNs() const {
  return MonotonicNs() - (std::int64_t(start_.tv_sec) * 1000000000 + start_.tv_nsec);
}

std::int64_t DesktopBackend::NowMs() const {
  return NowNs() / kNsPerMs;
}

std::int64_t DesktopBackend::TimeOfDayMs() const {
  return LocalTimeOfDayMs();
}

void DesktopBackend::WaitUntil(std::int64_t deadlineMs) {
  if (deadlineMs < 0) {
    Fl::wait(1e20);  // until something happens: no periodic wake-ups
  } else {
    // To the millisecond the deadline names, so the wake-up finds it due.
    const std::int64_t left = deadlineMs * kNsPerMs - NowNs();
    Fl::wait(left > 0 ? double(left) / 1e9 + 0.0002 : 0.0);
  }
  EndIfOver();
  shared::EndIfSignalled();
}

void DesktopBackend::WaitForEvents(std::int64_t deadlineMs) {
  // The messages so far have been handled: the dialogs' widgets show what the models hold,
  // and the form a person's keys go to shows its focus.
  TForm* active = Application->ActiveForm();
  for (auto& [handle, window] : windows_)
    window->RefreshPeers(active && active->Handle() == handle);
  PresentPending();
  // What waits for its monitor's next frame is presented then: the wait ends there.
  WaitUntil(EarlierDeadline(deadlineMs, NextFrameMs()));
}

std::int64_t DesktopBackend::NextFrameMs() const {
  std::int64_t next = -1;
  for (const auto& [handle, window] : windows_) {
    const std::int64_t frame = window->NextFrameNs();
    if (frame >= 0 && (next < 0 || frame < next)) next = frame;
  }
  if (next < 0) return -1;
  const std::int64_t startNs = std::int64_t(start_.tv_sec) * 1000000000 + start_.tv_nsec;
  // Rounded up: the wake-up finds the frame due.
  return std::max<std::int64_t>(0, (next - startNs + kNsPerMs - 1) / kNsPerMs);
}

void DesktopBackend::PollEvents() {
  Fl::check();
  EndIfOver();
  shared::EndIfSignalled();
  PresentPending();
}

std::vector<std::string> DesktopBackend::MemoDisplayLines(const TMemo& memo) {
  return WrappedMemoLines(memo);
}

bool DesktopBackend::PrintText(const std::vector<std::string>& lines, std::string* error) {
  // The job is titled after the program, as the form library titles it after the application.
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string title = n > 0 ? BaseName(std::string(buf, size_t(n))) : "document";
  return PrintThroughCups(lines, title, error);
}

void DesktopBackend::PresentPending() {
  bool any = false;
  for (auto& [handle, window] : windows_) {
    if (!window->HasDamage()) continue;
    window->PresentDamage();
    any = true;
  }
  if (any) XFlush(fl_display);
}

void DesktopBackend::CanvasDrawn(TForm& form) {
  FormWindow* window = WindowOf(form);
  if (!window || !window->shown()) return;
  // Each draw reaches the screen DrawMs after the one before, so a slide reads as motion.
  const std::int64_t due = lastCanvasNs_ + std::int64_t(machine_.Facts().drawMs) * kNsPerMs;
  const std::int64_t startNs = std::int64_t(start_.tv_sec) * 1000000000 + start_.tv_nsec;
  const std::int64_t now = NowNs();
  if (now >= due) {
    window->PresentDamage();
    XFlush(fl_display);
    lastCanvasNs_ = now;
    return;
  }
  // A draw shows at the window's next frame at the earliest. The steps due before that frame go
  // on at once, as none of them would show earlier (the last of them shows then); the first due
  // at or after it waits for its time. So however many steps a frame holds, the program wakes
  // once a frame, and never runs more than a frame ahead of the steps' times.
  const std::int64_t frame = window->FrameAfterNs() - startNs;
  const std::int64_t period = window->FramePeriodNs();
  if (frame > now && due < frame && due - now <= period) {
    window->PresentDamage();
    lastCanvasNs_ = due;
    return;
  }
  // Input wakes it: a person's key is not held up by a step's time.
  while (NowNs() < due)
    if (Fl::wait(double(due - NowNs()) / 1e9 + 0.0002) > 0 && due - NowNs() <= period) break;
  window->PresentDamage();
  XFlush(fl_display);
  lastCanvasNs_ = due;
}

int DesktopBackend::ScreenWidth() const {
  return hosted_ ? hostWidth_ : screen_.monitors.Primary().Width();
}
int DesktopBackend::ScreenHeight() const {
  return hosted_ ? hostHeight_ : screen_.monitors.Primary().Height();
}

FormWindow* DesktopBackend::WindowOf(const TForm& form) const {
  return FormWindowOf(form.Handle());
}

FormWindow* DesktopBackend::FormWindowOf(HWND handle) const {
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second.get();
}

void DesktopBackend::WindowCreated(TForm& form) {
  windows_[form.Handle()] = std::make_unique<FormWindow>(*this, form);
}

void DesktopBackend::WindowShown(TForm& form) {
  if (!WindowOf(form)) WindowCreated(form);
  FormWindow& window = *WindowOf(form);
  if (hosted_ && IsDisplayForm(form)) {
    // The daemon holds the input and the cursor: the display only draws.
    window.ShowHosted(host_, hostWidth_, hostHeight_);
    return;
  }
  window.ShowForm(form);
  if (window.IsDisplay())
    foreground_.Grab(window);
  else
    foreground_.WatchPresses();
  ApplyCursor(window);
}

void DesktopBackend::WindowHidden(TForm& form) {
  FormWindow* window = WindowOf(form);
  if (!window) return;
  if (foreground_.Grabs(form.Handle())) foreground_.Release();
  window->hide();
  XFlush(fl_display);
  // A dialog form gone (the report window), the one below takes the keyboard.
  if (!window->IsDisplay()) foreground_.FocusActiveForm();
}

void DesktopBackend::WindowDestroyed(TForm& form) {
  WindowHidden(form);
  windows_.erase(form.Handle());
}

void DesktopBackend::WindowInvalidated(TForm& form, int left, int top, int right, int bottom) {
  if (FormWindow* window = WindowOf(form)) window->Damage(Rect{left, top, right, bottom});
}

int DesktopBackend::SystemEvent(void* xevent, void* self) {
  auto* backend = static_cast<DesktopBackend*>(self);
  try {
    if (backend->screens_.IsChange(xevent)) {
      // A change comes as a burst of events: the monitors are read once it has passed.
      if (!backend->screenCheckPending_) {
        backend->screenCheckPending_ = true;
        Fl::add_timeout(0.05, &DesktopBackend::ScreenChanged, self);
      }
      return 0;
    }
    if (backend->HostWindowGone(xevent)) return 1;
    backend->foreground_.Watch(xevent);
  } catch (...) {
    // Nothing crosses the toolkit.
  }
  return 0;  // the toolkit handles the event as ever
}

void DesktopBackend::ScreenChanged(void* self) {
  auto* backend = static_cast<DesktopBackend*>(self);
  backend->screenCheckPending_ = false;
  try {
    ScreenLayout now = backend->screens_.Query();
    // A display in another program's window keeps that window's size.
    if (now == backend->screen_ || backend->hosted_) return;
    backend->screen_ = now;
    for (auto& [handle, window] : backend->windows_)
      if (window->IsDisplay() && window->shown()) {
        window->CoverScreen(now);
        backend->ApplyCursor(*window);  // on its extra windows too
      }
    XFlush(fl_display);
  } catch (...) {
    // Nothing crosses the toolkit's timer.
  }
}

HWND DesktopBackend::FindWindow(std::string_view className, std::string_view title) {
  Display* d = fl_display;
  const Window root = RootWindow(d, fl_screen);
  // Windows come and go while we look: their errors are not ours.
  XSync(d, False);
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  Window found = 0;
  // Depth first from the root: a window manager's frames hold the programs' windows.
  std::vector<Window> pending{root};
  while (!pending.empty() && !found) {
    const Window w = pending.back();
    pending.pop_back();
    if (w != root && WindowMatches(d, w, className, title)) {
      found = w;
      break;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &rootReturn, &parent, &children, &count) && children) {
      pending.insert(pending.end(), children, children + count);
      XFree(children);
    }
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  // In a Wayland session a display may show on the compositor itself, where no X client sees
  // it: its lock file tells.
  if (!found)
    return shared::WindowLockHeld(shared::WindowLockFolder(JoinPath(machine_.Folder(), "run")),
                                  className, title)
               ? HWND(0xFFFF0001u)
               : 0;
  for (const auto& [handle, window] : windows_) {
    if (window->shown() && fl_xid(window.get()) == found) return handle;
    for (const auto& extra : window->Extras())
      if (extra->shown() && fl_xid(extra.get()) == found) return handle;
  }
  return HWND(found);
}

int DesktopBackend::ShowMessageBox(const forms::MessageBoxRequest& request) {
  if (hosted_) {
    // Nobody can answer a box behind the daemon's window: its text goes to the daemon's log.
    std::fprintf(stderr, "%s: %s: %s\n", ProgramName(), request.title.c_str(),
                 request.text.c_str());
    return 0;
  }
  return RunMessageBox(*this, request);
}

std::optional<SecretString> DesktopBackend::AskPassword() {
  return RunPasswordDialog(*this);
}

std::optional<system::PasswordChange> DesktopBackend::AskNewPassword(bool askOld) {
  return RunNewPasswordDialog(*this, askOld);
}

std::optional<std::string> DesktopBackend::ChooseFile(const std::string& title,
                                                      const std::string& filter) {
  auto chosen = RunFileChooser(*this, title, filter);
  if (!chosen) return std::nullopt;
  return machine_.ToWindowsPath(*chosen);
}

std::unique_ptr<media::SoundDevice> DesktopBackend::CreateSoundDevice() {
  return audio_.CreateDevice();
}

void DesktopBackend::Awake(void (*fn)(void*), void* data) {
  Fl::awake(fn, data);
}

void DesktopBackend::After(double seconds, void (*fn)(void*), void* data) {
  Fl::add_timeout(seconds, fn, data);
}

void DesktopBackend::Cancel(void (*fn)(void*), void* data) {
  Fl::remove_timeout(fn, data);
}

void DesktopBackend::ApplyCursor(FormWindow& window) const {
  if (!window.shown() || hosted_) return;
  const Fl_Cursor cursor = cursorCount_ < 0 ? FL_CURSOR_NONE : FL_CURSOR_DEFAULT;
  window.cursor(cursor);
  for (const auto& extra : window.Extras()) extra->cursor(cursor);
  XFlush(fl_display);
}

void DesktopBackend::CursorCountChanged(int count) {
  cursorCount_ = count;
  for (auto& [handle, window] : windows_) ApplyCursor(*window);
}

void DesktopBackend::ScreenSaverRunningChanged(bool running) {
  // While ours runs the desktop starts no screensaver (nor blanks the screen); the server lets
  // go by itself when this process disconnects, however it ends.
  if (!screenSaverExtension_ || running == screenSaverSuspended_ || hosted_) return;
  if (running && ServerSaverCountsToCycle()) return;
  XScreenSaverSuspend(fl_display, running ? True : False);
  XFlush(fl_display);
  screenSaverSuspended_ = running;
}

bool DesktopBackend::ServerSaverCountsToCycle() const {
  // The display started as the server's screensaver came on, and the server counts on to its
  // cycle (xset s TIMEOUT CYCLE): an idle watcher waits for that to start a locker (xss-lock
  // with its notifier). Suspending the server's screensaver would stop the count.
  int timeout = 0, cycle = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(fl_display, &timeout, &cycle, &blanking, &exposures);
  if (cycle <= 0) return false;
  XScreenSaverInfo info{};
  return XScreenSaverQueryInfo(fl_display, RootWindow(fl_display, fl_screen), &info) &&
         info.state == ScreenSaverOn;
}

bool DesktopBackend::PostInput(FormWindow& window, int event) {
  using Kind = shared::InputEvent::Kind;
  shared::InputEvent e;
  const int state = Fl::event_state();
  e.leftHeld = (state & FL_BUTTON1) != 0;
  e.middleHeld = (state & FL_BUTTON2) != 0;
  e.rightHeld = (state & FL_BUTTON3) != 0;
  e.shift = (state & FL_SHIFT) != 0;
  e.control = (state & FL_CTRL) != 0;
  switch (event) {
    case FL_KEYDOWN:
    case FL_KEYUP: {
      const int key = Fl::event_key();
      if (event == FL_KEYDOWN) {
        e.kind = Kind::KeyDown;
        e.repeat = keysDown_.Press(std::uint32_t(key));
      } else if (keysDown_.Release(std::uint32_t(key))) {
        e.kind = Kind::KeyUp;
      } else {
        return true;  // pressed before our window had the keyboard: not ours
      }
      e.key = VirtualKeyOf(key);
      e.alt = (state & FL_ALT) != 0;
      break;
    }
    case FL_PUSH:
    case FL_RELEASE: {
      const int button = Fl::event_button();
      if (button < 1 || button > 3) return true;  // side buttons: no message of their own
      e.kind = event == FL_RELEASE      ? Kind::ButtonUp
               : Fl::event_clicks() > 0 ? Kind::DoubleClick
                                        : Kind::ButtonDown;
      e.button = button == 1   ? shared::MouseButton::Left
                 : button == 2 ? shared::MouseButton::Middle
                               : shared::MouseButton::Right;
      window.FormPoint(Fl::event_x(), Fl::event_y(), &e.x, &e.y);
      break;
    }
    case FL_MOVE:
    case FL_DRAG:
      e.kind = Kind::Motion;
      window.FormPoint(Fl::event_x(), Fl::event_y(), &e.x, &e.y);
      break;
    case FL_MOUSEWHEEL: {
      const int notches = Fl::event_dy();
      if (notches == 0) return true;
      e.kind = Kind::Wheel;
      e.wheelDelta = -notches * 120;  // FLTK's notches grow towards the person
      // Screen coordinates, the primary monitor's top left at 0,0 as on Windows.
      const Rect primary = screen_.monitors.Primary();
      e.x = Fl::event_x_root() - primary.left;
      e.y = Fl::event_y_root() - primary.top;
      break;
    }
    case FL_CLOSE:
      e.kind = Kind::Close;
      break;
    default:
      return false;
  }
  shared::PostInput(window.FormHandle(), e);
  return true;
}

int DesktopBackend::DispatchEvent(int event, Fl_Window* window) {
  auto* form = dynamic_cast<FormWindow*>(window);
  if (event == FL_UNFOCUS)
    if (auto* dialog = dynamic_cast<DialogWindow*>(window))
      dialog->Backend().Front().DialogLostFocus(*dialog);
  if (event == FL_PUSH) {
    if (auto* dialog = dynamic_cast<DialogWindow*>(window))
      dialog->Backend().Front().Clicked(*dialog);
    else if (form && !form->IsDisplay())
      form->Backend().Front().Clicked(*form);
  }
  if (!form) {
    if (event == FL_KEYUP)
      if (auto* dialog = dynamic_cast<DialogWindow*>(window))
        dialog->Backend().keysDown_.Release(std::uint32_t(Fl::event_key()));
    return Fl::handle_(event, window);
  }
  // While one of our dialogs is modal the other windows take no input, as on Windows.
  if (Fl::modal() && Fl::modal() != window) {
    if (event == FL_KEYUP) form->Backend().keysDown_.Release(std::uint32_t(Fl::event_key()));
  } else if (!form->IsDisplay()) {
    // A dialog form hears of its input. Its keyboard is the form's (the focus, Tab, Enter ...):
    // only the typing of a text field reaches the field's editor. The mouse works the widgets.
    if (event == FL_CLOSE) return Fl::handle_(event, window);
    try {
      form->Backend().PostInput(*form, event);
      if ((event == FL_KEYDOWN || event == FL_KEYUP) && !form->KeyForTextField()) return 1;
      const int used = Fl::handle_(event, window);
      if (event == FL_PUSH) form->NoteToolkitFocus();
      return used;
    } catch (...) {
      return 1;  // nothing crosses the toolkit; the form misses this input
    }
  } else {
    try {
      if (form->Backend().PostInput(*form, event)) return 1;
    } catch (...) {
      return 1;  // nothing crosses the toolkit; the input is lost
    }
  }
  return Fl::handle_(event, window);
}

}  // namespace platform::desktop
