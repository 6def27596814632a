// Fl_X (FL/x.H), the toolkit's record of a window's X side, to adopt a window of our own making
// as a form window's (FormWindow::ShowHosted).
#define FL_INTERNALS 1
#include "platform/backend/desktop/window.h"

#include <FL/Fl.H>
#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/backend/desktop/desktop.h"
#include "platform/backend/desktop/keys.h"
#include "platform/backend/desktop/peers.h"
#include "platform/backend/desktop/present.h"
#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/base/clock.h"
#include "platform/base/install.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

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

void KeepAbove(unsigned long xid) {
  Display* d = fl_display;
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  // Without a window manager the property is all there is; with one, the request counts.
  XChangeProperty(d, xid, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&above), 1);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = state;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = long(above);
  e.xclient.data.l[2] = 0;
  e.xclient.data.l[3] = 1;  // from an application
  XSendEvent(d, RootWindow(d, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XRaiseWindow(d, xid);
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

}  // namespace

bool IsDisplayForm(const TForm& form) {
  return form.BorderStyle == bsNone && form.FormStyle == fsStayOnTop &&
         form.WindowState == wsMaximized;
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
    if (TForm* form = Form()) form->Surface().UseStore(nullptr);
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
    CoverScreen(backend_.Screen());
  } else {
    border(form.BorderStyle != bsNone);
    const int w = std::max(1, form.Width()), h = std::max(1, form.Height());
    if (form.Position == poScreenCenter)
      resize(primary.left + (sw - w) / 2, primary.top + (sh - h) / 2, w, h);
    else
      resize(primary.left + form.Left(), primary.top + form.Top(), w, h);
    force_position(1);
    // A fixed frame: the window manager is told the one size, which the toolkit's hints make
    // a frame that is neither resized nor maximised.
    // Whatever size the window gets all the same, the controls keep their places (the peers
    // see to it) and the form's colour fills the rest.
    if (form.BorderStyle != bsSizeable && form.BorderStyle != bsSizeToolWin) size_range(w, h, w, h);
    if (!peers_) peers_ = std::make_unique<FormPeers>(*this);
    peers_->Refresh(form);
    // A form shown modally takes the input from the program's other windows, and stays above
    // them.
    if (form.Modal())
      set_modal();
    else
      clear_modal_states();
  }
  show();
  const Window xid = fl_xid(this);
  x11::SetClassAndTitle(xid, form.ClassName(), form.Caption());
  if (form.FormStyle == fsStayOnTop || form.Modal()) x11::KeepAbove(xid);
  if (display_) {
    // The toolkit moves a new window onto one monitor; the display covers them all.
    const Rect& screen = screen_.screen;
    XMoveResizeWindow(fl_display, xid, screen.left, screen.top,
                      unsigned(std::max(1, screen.Width())),
                      unsigned(std::max(1, screen.Height())));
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
  screen_ = screen;
  viewsWidth_ = viewsHeight_ = 0;  // made anew at the next present
  resize(screen.screen.left, screen.screen.top, std::max(1, screen.screen.Width()),
         std::max(1, screen.screen.Height()));
  force_position(1);
  if (TForm* form = Form()) MakeViews(form->Width(), form->Height());
  redraw();
}

std::uint32_t* FormWindow::View::Pixels() const {
  return shared ? shared->Pixels() : const_cast<std::uint32_t*>(own.data());
}

void FormWindow::MakeViews(int width, int height) {
  views_.clear();
  viewsWidth_ = width;
  viewsHeight_ = height;
  if (!display_) {
    View v;
    v.monitor = v.fitted = Rect{0, 0, width, height};
    views_.push_back(std::move(v));
    return;
  }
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
  // The scaled copies start from what the form shows now.
  if (TForm* form = Form()) {
    const Surface& surface = form->Surface();
    const PixelView source{surface.Pixels(), surface.Width(), surface.Height(), surface.Width()};
    for (View& v : views_) {
      if (!v.scaled) continue;
      const Rect local{0, 0, v.fitted.Width(), v.fitted.Height()};
      DrawFitted(source, local, PixelTarget{v.Pixels(), local.right, local.bottom, local.right},
                 local);
    }
  }
}

void FormWindow::FormPoint(int x, int y, int* formX, int* formY) const {
  *formX = x;
  *formY = y;
  if (!display_ || views_.empty()) return;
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
  const Rect area{0, 0, width, height};
  screen_ = ScreenLayout{area, MonitorLayout{{area}}};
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
}

bool FormWindow::HasDamage() const {
  if (!damage_.Empty()) return true;
  for (const View& v : views_)
    if (!v.pending->Empty()) return true;
  return false;
}

std::int64_t FormWindow::NextFrameNs() const {
  std::int64_t next = damage_.Empty() ? -1 : 0;
  for (const View& v : views_)
    if (!v.pending->Empty() && (next < 0 || v.pace.NextNs() < next)) next = v.pace.NextNs();
  return next;
}

void FormWindow::PresentDamage() {
  if (!HasDamage()) return;
  auto forget = [this] {
    damage_.Clear();
    for (View& v : views_) v.pending->Clear();
  };
  if (!shown() || !visible()) {
    forget();  // an Expose repaints it all when it shows
    return;
  }
  if (peers_) {
    // Widgets lie on the surface: the toolkit redraws both there, in its order.
    for (const Rect& r : damage_.Rects())
      damage(FL_DAMAGE_ALL, r.left, r.top, r.Width(), r.Height());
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
    for (const Rect& r : v.pending->Rects()) PresentViewArea(*form, v, r);
    v.pending->Clear();
  }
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
    const Rect shown = FittedArea(r, surface.Width(), surface.Height(), v.fitted);
    const int fw = v.fitted.Width(), fh = v.fitted.Height();
    const Rect local{shown.left - v.fitted.left, shown.top - v.fitted.top,
                     shown.right - v.fitted.left, shown.bottom - v.fitted.top};
    DrawFitted(source, Rect{0, 0, fw, fh}, PixelTarget{v.Pixels(), fw, fh, fw}, local);
    presenter.Put(v.shared.get(), v.Pixels(), fw, fh, local, shown.left, shown.top);
  }
  if (!peers_) DrawLabels(form, v, FittedArea(r, surface.Width(), surface.Height(), v.fitted));
}

void FormWindow::PresentWindowArea(const Rect& area) {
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
  show();
  const Window xid = fl_xid(this);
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
