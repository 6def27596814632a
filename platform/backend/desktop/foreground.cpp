#include "platform/backend/desktop/foreground.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/backend/desktop/desktop.h"
#include "platform/backend/desktop/window.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/forms/forms.h"

namespace platform::desktop {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
// A window that rises above the display this often within this time keeps the top.
constexpr int kFightRaises = 5;
constexpr std::int64_t kFightNs = 3000 * kNsPerMs;

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Whether a window manager runs on the screen: one that owns the ICCCM selection WM_S<n>, or
// names its check window as the EWMH asks.
bool WindowManagerRuns(Display* d) {
  const std::string selection = "WM_S" + std::to_string(fl_screen);
  if (XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None) return true;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool named =
      XGetWindowProperty(d, RootWindow(d, fl_screen),
                         XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && count == 1;
  if (data) XFree(data);
  return named;
}

}  // namespace

Foreground::Foreground(DesktopBackend& backend)
    : backend_(backend), lastRaiseNs_(std::numeric_limits<std::int64_t>::min() / 2) {}

Foreground::~Foreground() {
  Fl::remove_timeout(&Foreground::RetryGrabs, this);
  Fl::remove_timeout(&Foreground::CheckOnTopNow, this);
}

FormWindow* Foreground::GrabbingWindow() const {
  return grabbing_ ? backend_.FormWindowOf(grabbing_) : nullptr;
}

void Foreground::Watch(const void* xevent) {
  const XEvent& event = *static_cast<const XEvent*>(xevent);
  if (event.type == GenericEvent && event.xcookie.extension == inputExtension_ &&
      event.xcookie.evtype == XI_RawButtonPress) {
    PressedSomewhere();
    return;
  }
  FormWindow* display = GrabbingWindow();
  if (!display || !display->shown()) return;
  const Window root = RootWindow(fl_display, fl_screen);
  bool maybeCovered = false;
  if (event.type == VisibilityNotify)
    maybeCovered = event.xvisibility.window == fl_xid(display) &&
                   event.xvisibility.state != VisibilityUnobscured;
  else if (event.type == MapNotify)
    maybeCovered = event.xmap.event == root;
  else if (event.type == ConfigureNotify)
    maybeCovered = event.xconfigure.event == root;
  if (maybeCovered) CheckOnTop();
}

void Foreground::Grab(FormWindow& window) {
  const Window xid = fl_xid(&window);
  x11::WaitUntilViewable(xid);
  grabbing_ = window.FormHandle();
  keyboardHeld_ = pointerHeld_ = false;
  grabbingSinceNs_ = MonotonicNs();
  saidKeyboardElsewhere_ = false;
  int revert = 0;
  Window focus = 0;
  XGetInputFocus(fl_display, &focus, &revert);
  focusBeforeGrab_ = focus;
  // Another program may hold the keyboard or the pointer (an open menu, a drag): the display
  // takes them as soon as it lets go, trying a few times a second until then.
  if (!TakeGrabs()) Fl::add_timeout(0.2, &Foreground::RetryGrabs, this);
}

bool Foreground::TakeGrabs() {
  FormWindow* display = GrabbingWindow();
  if (!display || !display->shown()) return true;  // nothing to take them for
  Display* d = fl_display;
  const Window xid = fl_xid(display);
  if (!keyboardHeld_) {
    // The display's own dialog takes the keyboard while it is open.
    Fl_Window* dialog = dialogs_.empty() ? nullptr : dialogs_.back();
    if (dialog && dialog->shown())
      keyboardHeld_ = XGrabKeyboard(d, fl_xid(dialog), False, GrabModeAsync, GrabModeAsync,
                                    CurrentTime) == GrabSuccess;
    else
      keyboardHeld_ =
          XGrabKeyboard(d, xid, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    // Without the grab the focus at least brings the keys here once the other program lets go.
    if (!dialog) XSetInputFocus(d, xid, RevertToPointerRoot, CurrentTime);
  }
  if (!pointerHeld_)
    pointerHeld_ =
        XGrabPointer(d, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  XFlush(d);
  return keyboardHeld_ && pointerHeld_;
}

void Foreground::RetryGrabs(void* self) {
  auto* front = static_cast<Foreground*>(self);
  if (!front->grabbing_) return;
  try {
    if (front->TakeGrabs()) return;
    Fl::repeat_timeout(0.2, &Foreground::RetryGrabs, self);
    if (!front->keyboardHeld_ && MonotonicNs() - front->grabbingSinceNs_ >= 1000 * kNsPerMs)
      front->SayKeyboardElsewhere();
  } catch (...) {
    // Nothing crosses the toolkit's timer; the next show tries again.
  }
}

namespace {

// What X tells of a window: its title, and its program's name and process id where it gives
// them (_NET_WM_PID), looked for on the window and the windows that hold it.
std::string DescribeWindow(Display* d, Window w) {
  const Window root = RootWindow(d, fl_screen);
  std::string title, program;
  long pid = 0;
  for (int depth = 0; w != None && w != PointerRoot && w != root && depth < 8; ++depth) {
    if (title.empty()) {
      char* name = nullptr;
      if (XFetchName(d, w, &name) && name) title = name;
      if (name) XFree(name);
    }
    if (pid == 0) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                             &type, &format, &count, &after, &data) == Success &&
          data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
      if (data) XFree(data);
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &rootReturn, &parent, &children, &n)) break;
    if (children) XFree(children);
    w = parent;
  }
  if (pid > 0) {
    if (auto comm = ReadWholeFile("/proc/" + std::to_string(pid) + "/comm", 256)) {
      program = *comm;
      while (!program.empty() && program.back() == '\n') program.pop_back();
    }
  }
  std::string out;
  if (!title.empty()) out = "\"" + title + "\"";
  if (!program.empty() || pid > 0) {
    out += out.empty() ? "(" : " (";
    out +=
        program.empty() ? "pid " + std::to_string(pid) : program + ", pid " + std::to_string(pid);
    out += ")";
  }
  return out;
}

}  // namespace

void Foreground::SayKeyboardElsewhere() {
  if (saidKeyboardElsewhere_) return;
  saidKeyboardElsewhere_ = true;
  Display* d = fl_display;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  const std::string holder = DescribeWindow(d, focusBeforeGrab_);
  XSync(d, False);
  XSetErrorHandler(previous);
  std::fprintf(
      stderr,
      "%s: another program holds the keyboard, so keys do not reach the display until "
      "it lets go (%s)\n",
      ProgramName(),
      holder.empty() ? "X does not tell which" : ("the input focus was on " + holder).c_str());
}

void Foreground::Release() {
  Fl::remove_timeout(&Foreground::RetryGrabs, this);
  if (!grabbing_) return;
  XUngrabKeyboard(fl_display, CurrentTime);
  XUngrabPointer(fl_display, CurrentTime);
  XFlush(fl_display);
  grabbing_ = 0;
  keyboardHeld_ = pointerHeld_ = false;
}

void Foreground::DialogShown(Fl_Window& dialog) {
  dialogs_.push_back(&dialog);
  if (!grabbing_) WatchPresses();
  Display* d = fl_display;
  const Window xid = fl_xid(&dialog);
  if (!x11::WaitUntilViewable(xid)) return;
  // Without a window manager focus follows the pointer, which may be anywhere.
  XSetInputFocus(d, xid, RevertToPointerRoot, CurrentTime);
  // Inside the display's grab the dialog takes every key, wherever the pointer is.
  if (grabbing_) {
    keyboardHeld_ =
        XGrabKeyboard(d, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!keyboardHeld_ && !Fl::has_timeout(&Foreground::RetryGrabs, this))
      Fl::add_timeout(0.2, &Foreground::RetryGrabs, this);
  }
  XFlush(d);
}

void Foreground::DialogLostFocus(Fl_Window& dialog) {
  // Inside the display's grab an open dialog of ours keeps the keyboard: when another window
  // takes the focus (a window manager, a program), the dialog takes it back, so that its field
  // goes on taking the keys without a click.
  if (!grabbing_ || std::find(dialogs_.begin(), dialogs_.end(), &dialog) == dialogs_.end() ||
      !dialog.shown())
    return;
  Display* d = fl_display;
  const Window xid = fl_xid(&dialog);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == xid) return;
  XSetInputFocus(d, xid, RevertToPointerRoot, CurrentTime);
  XFlush(d);
}

void Foreground::FocusActiveForm() {
  // Without a window manager the focus would go wherever the pointer is.
  TForm* active = Application->ActiveForm();
  FormWindow* window = active ? backend_.FormWindowOf(active->Handle()) : nullptr;
  if (!window || window->IsDisplay() || !window->shown()) return;
  XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
  XFlush(fl_display);
}

void Foreground::Clicked(Fl_Window& window) {
  // The window manager gives the focus on a click where there is one; without one this does.
  if (grabbing_ || !window.shown()) return;
  XSetInputFocus(fl_display, fl_xid(&window), RevertToPointerRoot, CurrentTime);
  XFlush(fl_display);
}

void Foreground::WatchPresses() {
  if (inputExtension_ >= 0) return;
  Display* d = fl_display;
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(d, &major, &minor) != Success)
    return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(d, RootWindow(d, fl_screen), &mask, 1);
  XFlush(d);
  inputExtension_ = opcode;
}

void Foreground::PressedSomewhere() {
  if (grabbing_) return;
  Display* d = fl_display;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // Only while one of our windows holds the focus by name; a window manager moves it itself.
  if (focus == None || focus == PointerRoot || !fl_find(focus) || WindowManagerRuns(d)) return;
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned buttons = 0;
  if (!XQueryPointer(d, RootWindow(d, fl_screen), &rootReturn, &child, &rootX, &rootY, &x, &y,
                     &buttons) ||
      (child != None && fl_find(child)))
    return;
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(d);
}

void Foreground::DialogClosing(Fl_Window& dialog) {
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), &dialog), dialogs_.end());
  if (!grabbing_) {
    // The form the dialog was over takes the keyboard back.
    FocusActiveForm();
    return;
  }
  Display* d = fl_display;
  if (!dialogs_.empty() && dialogs_.back()->shown()) {
    keyboardHeld_ = XGrabKeyboard(d, fl_xid(dialogs_.back()), False, GrabModeAsync, GrabModeAsync,
                                  CurrentTime) == GrabSuccess;
  } else if (FormWindow* display = GrabbingWindow(); display && display->shown()) {
    keyboardHeld_ = XGrabKeyboard(d, fl_xid(display), True, GrabModeAsync, GrabModeAsync,
                                  CurrentTime) == GrabSuccess;
  }
  if (!keyboardHeld_ && !Fl::has_timeout(&Foreground::RetryGrabs, this))
    Fl::add_timeout(0.2, &Foreground::RetryGrabs, this);
  XFlush(d);
}

void Foreground::CheckOnTop() {
  if (onTopCheckPending_) return;
  onTopCheckPending_ = true;
  // At most ten raises a second: another program that raises itself as well does not make the
  // two of them spin.
  const std::int64_t wait = lastRaiseNs_ + 100 * kNsPerMs - MonotonicNs();
  Fl::add_timeout(wait > 0 ? double(wait) / 1e9 : 0.0, &Foreground::CheckOnTopNow, this);
}

void Foreground::CheckOnTopNow(void* self) {
  auto* front = static_cast<Foreground*>(self);
  front->onTopCheckPending_ = false;
  try {
    front->RaiseIfCovered();
  } catch (...) {
    // Nothing crosses the toolkit's timer; the next event that may cover the display checks
    // again.
  }
}

bool Foreground::TakesScreen(unsigned long window) const {
  XWindowAttributes a;
  if (!XGetWindowAttributes(fl_display, window, &a) || !a.override_redirect) return false;
  return a.x <= 0 && a.y <= 0 && a.x + a.width >= DisplayWidth(fl_display, fl_screen) &&
         a.y + a.height >= DisplayHeight(fl_display, fl_screen);
}

void Foreground::RaiseIfCovered() {
  FormWindow* display = GrabbingWindow();
  if (!display || !display->shown()) return;
  Display* d = fl_display;
  const Window root = RootWindow(d, fl_screen);
  // Our windows as the root's children (a window manager puts each into a frame of its own).
  auto topLevel = [&](Window w) {
    for (;;) {
      Window rootReturn = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  };
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  const Window ours = topLevel(fl_xid(display));
  std::vector<Window> dialogs;
  for (Fl_Window* dialog : dialogs_)
    if (dialog->shown()) dialogs.push_back(topLevel(fl_xid(dialog)));
  // The viewable windows of other programs above the display, bottom to top (InputOnly windows
  // show nothing). The overlay window a compositing manager draws through is the X server's and
  // not among the root's children the server reports: it never counts.
  std::vector<Window> above;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) && children) {
    bool pastOurs = false;
    for (unsigned i = 0; i < count; ++i) {
      const Window w = children[i];
      if (w == ours) pastOurs = true;
      if (!pastOurs || w == ours || std::find(dialogs.begin(), dialogs.end(), w) != dialogs.end())
        continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.c_class == InputOutput)
        above.push_back(w);
    }
    XFree(children);
  }
  // A window that keeps coming back above the display (another screensaver, a locker) keeps
  // the top once it has done so five times within three seconds, while it stays above: two
  // programs that both insist on the top would raise for ever.
  const std::int64_t now = MonotonicNs();
  auto& yielded = yieldedTo_;
  std::erase_if(yielded,
                [&](Window w) { return std::find(above.begin(), above.end(), w) == above.end(); });
  auto& raises = raisesAgainst_;
  std::erase_if(raises, [&](const auto& r) { return now - r.second > kFightNs; });
  std::vector<Window> covering;
  for (Window w : above) {
    // An override-redirect window over the whole screen is a screen locker or another
    // screensaver taking the screen (the locker an idle watcher starts after the display): the
    // display makes way, grabs and all, so that the locker can take the keyboard.
    if (TakesScreen(w)) {
      backend_.MakeWay();
      covering.clear();
      break;
    }
    if (std::find(yielded.begin(), yielded.end(), w) != yielded.end()) continue;
    raises.emplace_back(w, now);
    const auto against =
        std::count_if(raises.begin(), raises.end(), [&](const auto& r) { return r.first == w; });
    if (against >= kFightRaises)
      yielded.push_back(w);
    else
      covering.push_back(w);
  }
  if (!covering.empty()) {
    // Our dialogs stay above the display: the topmost rises first, the rest go below it.
    std::vector<Window> order(dialogs.rbegin(), dialogs.rend());
    order.push_back(ours);
    XRaiseWindow(d, order.front());
    if (order.size() > 1) XRestackWindows(d, order.data(), int(order.size()));
    lastRaiseNs_ = now;
  }
  XSync(d, False);
  XSetErrorHandler(previous);
}

}  // namespace platform::desktop
