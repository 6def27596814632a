// Fl_X (FL/x.H), the toolkit's record of a window's X side, to adopt a window of our own making
// as a form window's (FormWindow::ShowHosted).
#define FL_INTERNALS 1
#include "platform/backend/desktop/window.h"

#include <FL/Fl.H>
#include <errno.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <optional>

#include "platform/backend/desktop/desktop.h"
#include "platform/backend/desktop/keys.h"
#include "platform/backend/desktop/peers.h"
#include "platform/backend/desktop/present.h"
#include "platform/backend/desktop/screens.h"
#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/base/clock.h"
#include "platform/base/install.h"
#include "platform/base/monitor_list.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/graphics/dialog_scale.h"
#include "platform/graphics/monitors.h"

namespace platform::desktop {

namespace x11 {

void SetClassAndTitle(unsigned long xid, const std::string& className,
                      const std::string& ansiTitle) {
  Display* d = fl_display;
  std::string name = ProgramName();
  XClassHint hint;
  hint.res_name = name.data();
  hint.res_class = const_cast<char*>(className.c_str());
  XSetClassHint(d, xid, &hint);
  // WM_NAME is Latin-1 text; the ANSI bytes are that but for 1252's few extras.
  XStoreName(d, xid, ansiTitle.c_str());
  std::string utf8 = Utf8FromAnsi(ansiTitle);
  XChangeProperty(d, xid, XInternAtom(d, "_NET_WM_NAME", False),
                  XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
}

namespace {

// A request about the window to the window manager, as the EWMH has them sent: to the root.
void AskWindowManager(unsigned long xid, const char* request, const std::array<long, 5>& data) {
  Display* d = fl_display;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(d, request, False);
  e.xclient.format = 32;
  for (size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, RootWindow(d, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XFlush(d);
}

// Whether the window's property `name`, a list of atoms, holds `what`.
bool ListHolds(unsigned long xid, const char* name, Atom what) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(fl_display, xid, XInternAtom(fl_display, name, False), 0, 1024, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == what;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

void AskForState(unsigned long xid, Atom what) {
  // Add it, as an application asks.
  AskWindowManager(xid, "_NET_WM_STATE", {1, long(what), 0, 1, 0});
}

void AskForMonitors(unsigned long xid, const std::array<int, 4>& edges) {
  AskWindowManager(xid, "_NET_WM_FULLSCREEN_MONITORS", {edges[0], edges[1], edges[2], edges[3], 1});
}

bool WindowManagerSupports(const char* name) {
  return ListHolds(RootWindow(fl_display, fl_screen), "_NET_SUPPORTED",
                   XInternAtom(fl_display, name, False));
}

// A frame without some of the title bar's buttons: the window manager is told, through the hints
// that the Motif window manager defined and the others read, which decorations and functions
// the frame has. Without a system menu there is no close button either, as on the form
// library's own frames. A frame with all its buttons is left to the window manager. These
// replace the toolkit's own (which only take resizing from a fixed frame); each window manager
// decides how far it follows them (xfwm4 draws the title alone, openbox keeps its buttons).
void SetFrameButtons(unsigned long xid, int borderIcons, bool sizeable) {
  constexpr int kAll = biSystemMenu | biMinimize | biMaximize;
  if ((borderIcons & kAll) == kAll) return;
  enum : long { kFunctions = 1, kDecorations = 2 };
  enum : long { kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16 };
  enum : long { kFuncClose = 32 };
  enum : long { kDecorBorder = 2, kDecorResizeH = 4, kDecorTitle = 8, kDecorMenu = 16 };
  enum : long { kDecorMinimize = 32, kDecorMaximize = 64 };
  long functions = kFuncMove, decorations = kDecorBorder | kDecorTitle;
  if (sizeable) {
    functions |= kFuncResize;
    decorations |= kDecorResizeH;
  }
  if (borderIcons & biSystemMenu) {
    functions |= kFuncClose;
    decorations |= kDecorMenu;
  }
  if (borderIcons & biMinimize) {
    functions |= kFuncMinimize;
    decorations |= kDecorMinimize;
  }
  if ((borderIcons & biMaximize) && sizeable) {
    functions |= kFuncMaximize;
    decorations |= kDecorMaximize;
  }
  const long hints[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
  Display* d = fl_display;
  const Atom atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, xid, atom, atom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

void KeepAbove(unsigned long xid) {
  Display* d = fl_display;
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  // Without a window manager the property is all there is; with one, the request counts. Under
  // Xwayland there always is one, and the property is its (weston's reads a fullscreen state
  // it gave as taken back when the property lacks it).
  if (!OnXwayland())
    XChangeProperty(d, xid, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  AskForState(xid, above);
  XRaiseWindow(d, xid);
}

bool OnXwayland() {
  if (!fl_display) return false;
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(fl_display, "XWAYLAND", &opcode, &event, &error) != 0;
}

void SetTransientFor(unsigned long dialog, unsigned long owner) {
  XSetTransientForHint(fl_display, dialog, owner);
}

void MakeFullscreen(unsigned long xid) {
  // A compositor's window manager may take the request only once the window's surface is its
  // (weston's drops an earlier one): asked again until the state shows it, for five seconds at
  // most (a compositor that starts Xwayland for us is slow to take the window the first time).
  const Atom fullscreen = XInternAtom(fl_display, "_NET_WM_STATE_FULLSCREEN", False);
  for (int attempt = 0; attempt < 100 && !ListHolds(xid, "_NET_WM_STATE", fullscreen); ++attempt) {
    AskForState(xid, fullscreen);
    Fl::wait(0.05);
  }
}

bool WaitUntilViewable(unsigned long xid) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(fl_display, xid, &attributes) && attributes.map_state == IsViewable)
      return true;
    Fl::wait(0.01);
  }
  return false;
}

bool WaitForSize(unsigned long xid, int width, int height) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(fl_display, xid, &attributes) && attributes.width == width &&
        attributes.height == height)
      return true;
    Fl::wait(0.05);
  }
  return false;
}

}  // namespace x11

namespace {

// The close box asks the form to close; Escape (the toolkit's shortcut for it) does nothing.
void FormWindowCallback(Fl_Widget* widget, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  try {
    auto* window = static_cast<FormWindow*>(widget);
    Application->PostMessage(window->FormHandle(), WM_CLOSE, 0, 0);
  } catch (...) {
    // Nothing crosses the toolkit's callback.
  }
}

Fl_Color ColorOf(TColor c) {
  return fl_rgb_color(uchar(ColorRed(c)), uchar(ColorGreen(c)), uchar(ColorBlue(c)));
}

// A window of `width` x `height` that is one monitor.
ScreenLayout Alone(int width, int height) {
  return ScreenLayout{Rect{0, 0, width, height}, SingleMonitor(width, height)};
}

}  // namespace

bool IsDisplayForm(const TForm& form) {
  return form.CoversScreen();
}

FormWindow::FormWindow(DesktopBackend& backend, TForm& form)
    : Fl_Window(form.Left(), form.Top(), std::max(1, form.Width()), std::max(1, form.Height())),
      backend_(backend),
      handle_(form.Handle()) {
  end();
  callback(&FormWindowCallback);
}

FormWindow::~FormWindow() {
  // A form that outlives its window keeps its pixels in memory of its own.
  try {
    if (TForm* form = Form(); form && !extra_) form->Surface().UseStore(nullptr);
  } catch (const std::bad_alloc&) {
    // It keeps the shared memory, which lives as long as the surface holds the store.
  }
  hide();
}

TForm* FormWindow::Form() const {
  return dynamic_cast<TForm*>(Application->TargetOf(handle_));
}

void FormWindow::ShowForm(TForm& form) {
  display_ = IsDisplayForm(form);
  copy_label(Utf8FromAnsi(form.Caption()).c_str());
  xclass(form.ClassName().c_str());
  // The screen reads the form's pixels where the form draws them: one buffer, not two.
  if (!store_) store_ = std::make_shared<SharedSurfaceStore>(backend_.GetPresenter());
  UseStoreFor(form);
  // Form coordinates are the primary monitor's, as the form library's screen is that monitor.
  const Rect primary = backend_.Screen().monitors.Primary();
  const int sw = primary.Width(), sh = primary.Height();
  if (display_) {
    border(0);
    // The toolkit gives the X window its colour as the background the server fills it with on
    // showing, before the first draw: black, as the display is.
    color(FL_BLACK);
    // Under Xwayland the compositor stacks every window: only one it manages goes fullscreen
    // above its panels and has the keyboard from it. On X11 the display's stacking is its own:
    // a window manager would keep it below the notifications and pop-ups, which are
    // override-redirect windows themselves (foreground.h).
    xwayland_ = x11::OnXwayland();
    if (!xwayland_) set_override();
    CoverScreen(backend_.Screen());
  } else {
    border(form.BorderStyle != bsNone);
    // A dialog shows at the screen's resolution (dialog_scale.h): its size and place scaled.
    const DialogScale scale = backend_.Scale();
    const int w = scale.Of(std::max(1, form.Width())), h = scale.Of(std::max(1, form.Height()));
    if (form.Position == poScreenCenter)
      resize(primary.left + (sw - w) / 2, primary.top + (sh - h) / 2, w, h);
    else
      resize(primary.left + scale.Of(form.Left()), primary.top + scale.Of(form.Top()), w, h);
    force_position(1);
    // A fixed frame: the window manager is told the one size, which the toolkit's hints make
    // a frame that is neither resized nor maximised.
    // Whatever size the window gets all the same, the controls keep their places (the peers
    // see to it) and the form's colour fills the rest.
    if (form.BorderStyle != bsSizeable && form.BorderStyle != bsSizeToolWin) size_range(w, h, w, h);
    if (!peers_) peers_ = std::make_unique<FormPeers>(*this, scale);
    peers_->Refresh(form);
    // A form shown modally takes the input from the program's other windows, and stays above
    // them.
    if (form.Modal())
      set_modal();
    else
      clear_modal_states();
  }
  if (display_ && xwayland_) BlackFromTheStart();
  show();
  const Window xid = fl_xid(this);
  x11::SetClassAndTitle(xid, form.ClassName(), form.Caption());
  if (!display_ && form.BorderStyle != bsNone)
    x11::SetFrameButtons(xid, form.BorderIcons,
                         form.BorderStyle == bsSizeable || form.BorderStyle == bsSizeToolWin);
  if (form.FormStyle == fsStayOnTop || form.Modal()) x11::KeepAbove(xid);
  if (display_) {
    if (!xwayland_) {
      // The toolkit moves a new window onto one monitor; the display covers them all.
      XMoveResizeWindow(fl_display, xid, where_.left, where_.top, unsigned(where_.Width()),
                        unsigned(where_.Height()));
    } else if (x11::WaitUntilViewable(xid)) {
      CoverOutputs(backend_.Screen());
    }
    // Told when another window covers it, so that it can rise again.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(fl_display, xid, &attributes))
      XSelectInput(fl_display, xid, attributes.your_event_mask | VisibilityChangeMask);
  }
  // A dialog shown takes the keyboard: without a window manager focus would follow the
  // pointer, wherever it is.
  if (!display_ && x11::WaitUntilViewable(xid))
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
  XFlush(fl_display);
}

void FormWindow::UseStoreFor(TForm& form) {
  try {
    form.Surface().UseStore(store_);
  } catch (const std::bad_alloc&) {
    // Without the memory to move into, the surface stays where it is and is copied to show.
  }
}

void FormWindow::CoverScreen(const ScreenLayout& screen) {
  if (!xwayland_) {
    Lay(screen.screen, screen);
    return;
  }
  // Under Xwayland the compositor places the windows: a fullscreen one covers the monitor it
  // is on, or the monitors it is stretched over where the window manager can do that (and says
  // so in _NET_SUPPORTED). Where it cannot, the display window covers the primary and extra
  // windows the others (CoverOutputs).
  const Rect primary = screen.monitors.Primary();
  edges_.reset();
  if (screen.monitors.monitors.size() > 1 &&
      x11::WindowManagerSupports("_NET_WM_FULLSCREEN_MONITORS"))
    edges_ = EdgeMonitors(screen.monitors, XineramaHeads());
  if (screen.monitors.monitors.size() == 1) {
    Lay(screen.screen, screen);
  } else if (edges_) {
    // From the primary's size, so that its size tells whether it was stretched; resizable, as
    // mutter's window manager makes no window of a fixed size fullscreen but one of the
    // screen's.
    resizable(this);
    Lay(primary, screen);
  } else {
    Lay(primary, Alone(primary.Width(), primary.Height()));
  }
  if (shown()) {
    extras_.clear();  // made anew for the monitors there are now
    CoverOutputs(screen);
  } else {
    // Fullscreen from the start (_NET_WM_STATE as it maps): weston's window manager makes such
    // a window fullscreen on the monitor at whose top left a window of its fixed size lies.
    if (edges_) fullscreen_screens((*edges_)[0], (*edges_)[1], (*edges_)[2], (*edges_)[3]);
    fullscreen();
    // The others' windows first: the compositor gives the last window it maps the keyboard,
    // and weston's shell puts a fullscreen window below its panel when another is mapped after.
    if (!edges_ && screen.monitors.monitors.size() > 1) ShowExtras(screen);
  }
}

void FormWindow::Lay(const Rect& where, const ScreenLayout& layout) {
  screen_ = layout;
  where_ = Rect{where.left, where.top, where.left + std::max(1, where.Width()),
                where.top + std::max(1, where.Height())};
  viewsWidth_ = viewsHeight_ = 0;  // made anew at the next present
  resize(where_.left, where_.top, where_.Width(), where_.Height());
  force_position(1);
  if (TForm* form = Form()) MakeViews(form->Width(), form->Height());
  redraw();
}

void FormWindow::CoverOutputs(const ScreenLayout& screen) {
  const Window xid = fl_xid(this);
  const auto& monitors = screen.monitors.monitors;
  // Asked for again once the window manager has the window: it may not read them as it maps.
  if (edges_) x11::AskForMonitors(xid, *edges_);
  x11::MakeFullscreen(xid);
  bool covered = monitors.size() == 1;
  if (edges_) {
    // A window manager may say it can and not do it: the window's size tells.
    const Rect bounds = screen.monitors.Bounds();
    covered = x11::WaitForSize(xid, bounds.Width(), bounds.Height());
  }
  if (covered) {
    extras_.clear();
  } else {
    if (edges_) {
      const Rect primary = screen.monitors.Primary();
      Lay(primary, Alone(primary.Width(), primary.Height()));
    }
    if (extras_.empty()) ShowExtras(screen);
  }
  // A dialog the toolkit shows next is the display window's (WM_TRANSIENT_FOR), which the
  // compositor keeps above it, on the primary.
  Fl::first_window(this);
}

void FormWindow::ShowExtras(const ScreenLayout& screen) {
  extras_.clear();
  TForm* form = Form();
  if (!form) return;
  const auto& monitors = screen.monitors.monitors;
  for (size_t i = 1; i < monitors.size(); ++i) {
    auto extra = std::make_unique<FormWindow>(backend_, *form);
    extra->ShowExtra(*this, monitors[i]);
    extras_.push_back(std::move(extra));
  }
}

void FormWindow::ShowExtra(FormWindow& display, const Rect& monitor) {
  display_ = extra_ = xwayland_ = true;
  // The form's pixels where the display window has them, for the monitor of the form's size.
  store_ = display.store_;
  copy_label(display.label());
  xclass(display.xclass());
  border(0);
  Lay(monitor, Alone(monitor.Width(), monitor.Height()));
  fullscreen();  // from the start, on the monitor it lies on (CoverScreen)
  BlackFromTheStart();
  show();
  const Window xid = fl_xid(this);
  if (TForm* form = Form()) x11::SetClassAndTitle(xid, form->ClassName(), form->Caption());
  x11::KeepAbove(xid);
  if (x11::WaitUntilViewable(xid)) x11::MakeFullscreen(xid);
}

void FormWindow::hide() {
  extras_.clear();
  Fl_Window::hide();
}

void FormWindow::BlackFromTheStart() {
  // The toolkit gives the window it makes next this background: the X server fills it as it
  // maps, so the compositor has a picture of it at once, before the form is drawn.
  fl_background_pixel = int(BlackPixel(fl_display, fl_screen));
}

std::uint32_t* FormWindow::View::Pixels() const {
  return shared ? shared->Pixels() : const_cast<std::uint32_t*>(own.data());
}

void FormWindow::MakeViews(int width, int height) {
  views_.clear();
  viewsWidth_ = width;
  viewsHeight_ = height;
  if (!display_) {
    // A dialog: the form at the dialogs' scale, each pixel of the design as a block of pixels.
    const DialogScale scale = backend_.Scale();
    View v;
    v.monitor = v.fitted = Rect{0, 0, scale.Of(width), scale.Of(height)};
    v.scaled = !scale.Designed();
    v.blocks = true;
    if (v.scaled) {
      v.shared = backend_.GetPresenter().NewShared(v.fitted.Width(), v.fitted.Height());
      if (!v.shared) v.own.assign(size_t(v.fitted.Width()) * size_t(v.fitted.Height()), 0);
    }
    views_.push_back(std::move(v));
  } else {
    for (const Rect& monitor : screen_.monitors.monitors) {
      View v;
      v.monitor = monitor;
      v.pace = FramePace(RefreshPeriodNs(
          Rect{monitor.left + screen_.screen.left, monitor.top + screen_.screen.top,
               monitor.right + screen_.screen.left, monitor.bottom + screen_.screen.top}));
      v.fitted = FitInto(width, height, monitor);
      v.scaled = v.fitted.Width() != width || v.fitted.Height() != height;
      if (v.scaled && !v.fitted.Empty()) {
        v.shared = backend_.GetPresenter().NewShared(v.fitted.Width(), v.fitted.Height());
        if (!v.shared) v.own.assign(size_t(v.fitted.Width()) * size_t(v.fitted.Height()), 0);
      }
      views_.push_back(std::move(v));
    }
  }
  // The scaled copies start from what the form shows now.
  if (TForm* form = Form()) {
    const Surface& surface = form->Surface();
    const PixelView source{surface.Pixels(), surface.Width(), surface.Height(), surface.Width()};
    for (View& v : views_)
      if (v.scaled) DrawView(source, v, Rect{0, 0, v.fitted.Width(), v.fitted.Height()});
  }
}

void FormWindow::DrawView(const PixelView& source, View& view, const Rect& local) {
  const int fw = view.fitted.Width(), fh = view.fitted.Height();
  const PixelTarget target{view.Pixels(), fw, fh, fw};
  if (view.blocks)
    DrawScaled(source, backend_.Scale(), target, local);
  else
    DrawFitted(source, Rect{0, 0, fw, fh}, target, local);
}

void FormWindow::FormPoint(int x, int y, int* formX, int* formY) const {
  if (!display_) {
    *formX = backend_.Scale().Back(x);
    *formY = backend_.Scale().Back(y);
    return;
  }
  *formX = x;
  *formY = y;
  if (views_.empty()) return;
  // The view under the point, else the monitor's (on a bar), else the primary.
  const View* at = &views_.front();
  for (const View& v : views_)
    if (x >= v.monitor.left && x < v.monitor.right && y >= v.monitor.top && y < v.monitor.bottom) {
      at = &v;
      break;
    }
  PointInPicture(x, y, viewsWidth_, viewsHeight_, at->fitted, formX, formY);
}

void FormWindow::ShowHosted(unsigned long host, int width, int height) {
  display_ = true;
  if (shown()) return;
  border(0);
  resize(0, 0, width, height);
  Display* d = fl_display;
  XSetWindowAttributes attributes{};
  attributes.colormap = fl_colormap;
  attributes.background_pixel = BlackPixel(d, fl_screen);
  attributes.border_pixel = 0;
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  const Window xid = XCreateWindow(
      d, host, 0, 0, unsigned(width), unsigned(height), 0, fl_visual->depth, InputOutput,
      fl_visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
  // The toolkit takes our window for this one's: it draws and exposes it as any other, and
  // destroys it (never the host) when the form goes.
  Fl_X::set_xid(this, xid);
  set_visible();
  // The host window is the one monitor, and the screen reads the form's pixels where they lie.
  screen_ = Alone(width, height);
  viewsWidth_ = viewsHeight_ = 0;
  if (!store_) store_ = std::make_shared<SharedSurfaceStore>(backend_.GetPresenter());
  if (TForm* form = Form()) UseStoreFor(*form);
  XMapWindow(d, xid);
  XFlush(d);
}

void FormWindow::RefreshPeers(bool showFocus) {
  if (!peers_) return;
  TForm* form = Form();
  if (!form) return;
  peers_->Refresh(*form);
  if (showFocus && shown()) peers_->ShowFocus(*form);
}

bool FormWindow::KeyForTextField() const {
  TForm* form = Form();
  if (!form || !peers_ || !peers_->IsTextField(Fl::focus())) return false;
  return form->KeyBelongsToTextField(VirtualKeyOf(Fl::event_key()));
}

void FormWindow::NoteToolkitFocus() {
  if (!peers_) return;
  auto* control = dynamic_cast<TWinControl*>(peers_->ControlOf(Fl::focus()));
  TForm* form = Form();
  if (!control || !form || form->FocusedControl() == control) return;
  const HWND handle = handle_;
  const std::string name = control->Name();
  Application->PostCallback(handle, [handle, name] {
    auto* f = dynamic_cast<TForm*>(Application->TargetOf(handle));
    if (f) f->SetFocusedControl(dynamic_cast<TWinControl*>(f->FindComponent(name)));
  });
}

void FormWindow::Damage(const Rect& area) {
  Rect r = area.Intersect(Rect{0, 0, w(), h()});
  if (!r.Empty()) damage_.Add(r);
  for (auto& extra : extras_)
    if (!area.Empty()) extra->damage_.Add(area);  // the form's area, wherever its view is
}

bool FormWindow::HasOwnDamage() const {
  if (!damage_.Empty()) return true;
  for (const View& v : views_)
    if (!v.pending->Empty()) return true;
  return false;
}

bool FormWindow::HasDamage() const {
  if (HasOwnDamage()) return true;
  for (const auto& extra : extras_)
    if (extra->HasDamage()) return true;
  return false;
}

namespace {

// The earlier of two times, -1 being none.
std::int64_t Earlier(std::int64_t a, std::int64_t b) {
  return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

}  // namespace

std::int64_t FormWindow::NextFrameNs() const {
  std::int64_t next = damage_.Empty() ? -1 : 0;
  for (const View& v : views_)
    if (!v.pending->Empty()) next = Earlier(next, v.pace.NextNs());
  for (const auto& extra : extras_) next = Earlier(next, extra->NextFrameNs());
  return next;
}

std::int64_t FormWindow::FrameAfterNs() const {
  std::int64_t next = -1;
  for (const View& v : views_) next = Earlier(next, v.pace.NextNs());
  for (const auto& extra : extras_) next = Earlier(next, extra->FrameAfterNs());
  return next;
}

std::int64_t FormWindow::FramePeriodNs() const {
  std::int64_t period = FramePace::kDefaultPeriodNs;
  for (const View& v : views_) period = std::min(period, v.pace.PeriodNs());
  return period;
}

void FormWindow::PresentDamage() {
  for (auto& extra : extras_) extra->PresentDamage();
  if (!HasOwnDamage()) return;
  auto forget = [this] {
    damage_.Clear();
    for (View& v : views_) {
      v.pending->Clear();
      v.shown = View::Shown{};
    }
  };
  if (!shown() || !visible()) {
    forget();  // an Expose repaints it all when it shows
    return;
  }
  if (peers_) {
    // Widgets lie on the surface: the toolkit redraws both there, in its order, from the
    // dialog's view of the form (scaled where the dialogs are).
    TForm* form = Form();
    const DialogScale scale = backend_.Scale();
    for (const Rect& r : damage_.Rects()) {
      const Rect shown = scale.Of(r);
      if (form && !scale.Designed()) {
        const Surface& surface = form->Surface();
        if (surface.Width() != viewsWidth_ || surface.Height() != viewsHeight_)
          MakeViews(surface.Width(), surface.Height());
        const PixelView source{surface.Pixels(), surface.Width(), surface.Height(),
                               surface.Width()};
        for (View& v : views_)
          if (v.scaled) DrawView(source, v, shown);
      }
      damage(FL_DAMAGE_ALL, shown.left, shown.top, shown.Width(), shown.Height());
    }
    forget();
    return;
  }
  TForm* form = Form();
  if (!form) {
    forget();
    return;
  }
  const Surface& surface = form->Surface();
  if (surface.Width() != viewsWidth_ || surface.Height() != viewsHeight_) {
    MakeViews(surface.Width(), surface.Height());
    damage_.Add(surface.Bounds());
  }
  // Each monitor keeps what changed until its next frame.
  for (const Rect& r : damage_.Rects())
    for (View& v : views_) v.pending->Add(r);
  damage_.Clear();
  const std::int64_t now = MonotonicNs();
  bool current = false;
  // The primary last: where monitors overlap, it shows the form 1:1.
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    View& v = *it;
    if (v.pending->Empty() || !v.pace.Take(now)) continue;
    if (!current) make_current();
    current = true;
    if (!MoveView(*form, v)) {
      const auto copy = surface.PendingCopyNow();
      for (const Rect& r : v.pending->Rects()) PresentViewArea(*form, v, r);
      // All of the view shows what the surface shows now, the draw included.
      v.shown = View::Shown{};
      if (copy && !v.scaled)
        v.shown = View::Shown{copy->image, copy->source, copy->dest, copy->drawn};
    }
    v.pending->Clear();
  }
}

namespace {

bool ShowsLabels(const TForm& form) {
  for (const TControl* control : form.Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(control);
    if (label && label->Showing() && !label->Caption().empty()) return true;
  }
  return false;
}

}  // namespace

bool FormWindow::MoveView(TForm& form, View& v) {
  const View::Shown before = v.shown;
  v.shown = View::Shown{};
  const Surface& surface = form.Surface();
  const auto now = surface.PendingCopyNow();
  const auto image = before.image.lock();
  // The same pixels of the same picture, moved; labels would move with them.
  if (v.scaled || v.fitted.Empty() || !now || !image || now->image != image ||
      now->source != before.source || now->dest.Width() != before.dest.Width() ||
      now->dest.Height() != before.dest.Height() || ShowsLabels(form))
    return false;
  // Nothing else changed since the last frame.
  for (const Rect& r : v.pending->Rects())
    if (r.Intersect(now->drawn) != r) return false;
  // Every pixel under the draw comes from the picture (a slide's short rows do not show).
  const PixelImage& pixels = *image;
  if (pixels.slideRows > 0 &&
      now->source.top + (now->drawn.bottom - now->dest.top) > pixels.slideRows &&
      now->source.left + (now->drawn.right - now->dest.left) > pixels.slideColumns)
    return false;
  const int dx = now->dest.left - before.dest.left, dy = now->dest.top - before.dest.top;
  // What the screen shows of the last frame's draw, where it lies in this one.
  const Rect kept = now->drawn.Intersect(Rect{before.drawn.left + dx, before.drawn.top + dy,
                                              before.drawn.right + dx, before.drawn.bottom + dy});
  Presenter& presenter = backend_.GetPresenter();
  const int ox = v.fitted.left, oy = v.fitted.top;
  if (!kept.Empty() && (dx != 0 || dy != 0))
    presenter.Move(
        Rect{ox + kept.left - dx, oy + kept.top - dy, ox + kept.right - dx, oy + kept.bottom - dy},
        ox + kept.left, oy + kept.top);
  // The rest of the draw from the surface's memory, made there for it alone.
  for (const Rect& r : Uncovered(now->drawn, {kept})) {
    const std::uint32_t* memory = surface.MakePendingPart(r);
    presenter.Put(store_ ? store_->Find(memory) : nullptr, memory, surface.Width(),
                  surface.Height(), r, ox + r.left, oy + r.top);
  }
  v.shown = View::Shown{now->image, now->source, now->dest, now->drawn};
  return true;
}

void FormWindow::PresentViewArea(TForm& form, View& v, const Rect& area) {
  const Surface& surface = form.Surface();
  const Rect r = area.Intersect(surface.Bounds());
  if (r.Empty() || v.fitted.Empty()) return;
  Presenter& presenter = backend_.GetPresenter();
  if (!v.scaled) {
    presenter.Put(store_ ? store_->Find(surface.Pixels()) : nullptr, surface.Pixels(),
                  surface.Width(), surface.Height(), r, v.fitted.left + r.left,
                  v.fitted.top + r.top);
  } else {
    const PixelView source{surface.Pixels(), surface.Width(), surface.Height(), surface.Width()};
    const Rect shown = v.blocks ? backend_.Scale().Of(r).Intersect(v.fitted)
                                : FittedArea(r, surface.Width(), surface.Height(), v.fitted);
    const int fw = v.fitted.Width(), fh = v.fitted.Height();
    const Rect local{shown.left - v.fitted.left, shown.top - v.fitted.top,
                     shown.right - v.fitted.left, shown.bottom - v.fitted.top};
    DrawView(source, v, local);
    presenter.Put(v.shared.get(), v.Pixels(), fw, fh, local, shown.left, shown.top);
  }
  if (!peers_) DrawLabels(form, v, FittedArea(r, surface.Width(), surface.Height(), v.fitted));
}

void FormWindow::PresentWindowArea(const Rect& area) {
  // What shows there is the surface as it is now: no view's last frame to move any more.
  for (View& v : views_) v.shown = View::Shown{};
  TForm* form = Form();
  if (!form) {
    fl_color(FL_BLACK);
    fl_rectf(area.left, area.top, area.Width(), area.Height());
    return;
  }
  const Surface& surface = form->Surface();
  if (surface.Width() != viewsWidth_ || surface.Height() != viewsHeight_)
    MakeViews(surface.Width(), surface.Height());
  std::vector<Rect> shown;
  for (const View& v : views_) shown.push_back(v.fitted);
  // Beyond the form: black around the display's monitors; a dialog's window that a window
  // manager made larger all the same shows the form's colour there.
  fl_color(peers_ ? ColorOf(form->Color()) : FL_BLACK);
  for (const Rect& r : Uncovered(area, shown)) fl_rectf(r.left, r.top, r.Width(), r.Height());
  Presenter& presenter = backend_.GetPresenter();
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    const View& v = *it;
    const Rect part = area.Intersect(v.fitted);
    if (part.Empty()) continue;
    const Rect local{part.left - v.fitted.left, part.top - v.fitted.top, part.right - v.fitted.left,
                     part.bottom - v.fitted.top};
    if (!v.scaled)
      presenter.Put(store_ ? store_->Find(surface.Pixels()) : nullptr, surface.Pixels(),
                    surface.Width(), surface.Height(), local, part.left, part.top);
    else
      presenter.Put(v.shared.get(), v.Pixels(), v.fitted.Width(), v.fitted.Height(), local,
                    part.left, part.top);
    // A dialog's labels are widgets of their own.
    if (!peers_) DrawLabels(*form, v, part);
  }
}

void FormWindow::draw() {
  try {
    // Only widgets changed: they draw themselves; else the surface first, the widgets on it.
    if (damage() & ~FL_DAMAGE_CHILD) {
      int x = 0, y = 0, cw = 0, ch = 0;
      fl_clip_box(0, 0, w(), h(), x, y, cw, ch);
      PresentWindowArea(Rect{x, y, x + cw, y + ch});
    }
    draw_children();
  } catch (...) {
    // Nothing crosses the toolkit's drawing; the next present draws it again.
  }
}

int FormWindow::handle(int event) {
  // Input reaches the form through the back end's event dispatch; the rest is the toolkit's.
  Fl_Window::handle(event);
  return 1;
}

void FormWindow::DrawLabels(TForm& form, const View& view, const Rect& clipArea) {
  if (clipArea.Empty() || viewsWidth_ <= 0 || viewsHeight_ <= 0) return;
  // On a monitor that shows the form fitted, the text is drawn at the fitted scale.
  const double scale = double(view.fitted.Width()) / viewsWidth_;
  for (const TControl* control : form.Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(control);
    if (!label || !label->Showing() || label->Caption().empty()) continue;
    const std::string text = Utf8FromAnsi(WithoutAccessMarks(label->Caption()));
    const int size = std::max(1, int(std::abs(label->Font.Height) * scale + 0.5));
    fl_font(Fl_Font(DesignFace(label->Font.Name, label->Font.Bold)), size);
    int width = int(label->Width() * scale + 0.5), height = int(label->Height() * scale + 0.5);
    Fl_Align align = FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE;
    if (label->WordWrap) {
      align |= FL_ALIGN_WRAP;
    } else if (label->AutoSize) {
      // An auto-sized label is as large as its text.
      int tw = 0, th = 0;
      fl_measure(text.c_str(), tw, th, 0);
      width = std::max(width, tw);
      height = std::max(height, th);
    }
    const int left = view.fitted.left + int(label->FormLeft() * scale + 0.5);
    const int top = view.fitted.top + int(label->FormTop() * scale + 0.5);
    Rect bounds{left, top, left + width, top + height};
    Rect clip = bounds.Intersect(clipArea).Intersect(view.fitted);
    if (clip.Empty()) continue;
    fl_push_clip(clip.left, clip.top, clip.Width(), clip.Height());
    fl_color(ColorOf(label->Font.Color));
    fl_draw(text.c_str(), bounds.left, bounds.top, bounds.Width(), bounds.Height(), align, nullptr,
            0);
    fl_pop_clip();
  }
}

DialogWindow::DialogWindow(DesktopBackend& backend, int width, int height,
                           const std::string& titleUtf8)
    : Fl_Double_Window(width, height), backend_(backend), title_(titleUtf8) {
  label(title_.c_str());
  set_modal();
}

void DialogWindow::ShowModal() {
  // Centred on the primary monitor, where the display shows the slideshow 1:1.
  const Rect primary = backend_.Screen().monitors.Primary();
  position(primary.left + (primary.Width() - w()) / 2, primary.top + (primary.Height() - h()) / 2);
  // Over the display, which is override-redirect on X11, the dialog is too: a managed window
  // stays below it. Under Xwayland it is a dialog of the fullscreen display window, which the
  // compositor keeps above that (an override-redirect one it would keep below).
  FormWindow* display = backend_.Front().GrabbingWindow();
  const bool xwayland = x11::OnXwayland();
  if (backend_.Front().DisplayShows() && !xwayland) set_override();
  // The toolkit makes a new dialog the transient of its first window, as it maps it.
  if (display && display->shown() && xwayland) Fl::first_window(display);
  show();
  const Window xid = fl_xid(this);
  if (display && display->shown() && xwayland) x11::SetTransientFor(xid, fl_xid(display));
  // The toolkit names no override-redirect window; other programs find the dialog by its title.
  if (override()) {
    std::string ansiTitle;
    AnsiFromUtf8(title_, ansiTitle);
    x11::SetClassAndTitle(xid, xclass() ? xclass() : "FLTK", ansiTitle);
  }
  x11::KeepAbove(xid);
  open_ = true;
  backend_.Front().DialogShown(*this);
}

void DialogWindow::CloseModal() {
  if (!open_) return;
  open_ = false;
  backend_.Front().DialogClosing(*this);
  hide();
  XFlush(fl_display);
}

}  // namespace platform::desktop
