// Fl_X (FL/x.H), the toolkit's record of a window's X side, to adopt a window of our own making
// as a form window's (FormWindow::ShowHosted).
#define FL_INTERNALS 1
#include "platform/backend/desktop/window.h"

#include <FL/Fl.H>
#include <errno.h>

#include <algorithm>
#include <cstdlib>

#include "platform/backend/desktop/desktop.h"
#include "platform/backend/desktop/keys.h"
#include "platform/backend/desktop/peers.h"
#include "platform/backend/desktop/text.h"
#include "platform/backend/desktop/xlib.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/stdctrls.h"

namespace platform::desktop {

namespace x11 {

void SetClassAndTitle(unsigned long xid, const std::string& className,
                      const std::string& ansiTitle) {
  Display* d = fl_display;
  std::string name = program_invocation_short_name ? program_invocation_short_name : "vistaloop";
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
  hide();
}

TForm* FormWindow::Form() const {
  return dynamic_cast<TForm*>(Application->TargetOf(handle_));
}

void FormWindow::ShowForm(TForm& form) {
  display_ = IsDisplayForm(form);
  copy_label(Utf8FromAnsi(form.Caption()).c_str());
  xclass(form.ClassName().c_str());
  const int sw = backend_.ScreenWidth(), sh = backend_.ScreenHeight();
  if (display_) {
    border(0);
    resize(0, 0, sw, sh);
    force_position(1);
  } else {
    border(form.BorderStyle != bsNone);
    const int w = std::max(1, form.Width()), h = std::max(1, form.Height());
    if (form.Position == poScreenCenter)
      resize((sw - w) / 2, (sh - h) / 2, w, h);
    else
      resize(form.Left(), form.Top(), w, h);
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
  // A dialog shown takes the keyboard: without a window manager focus would follow the
  // pointer, wherever it is.
  if (!display_ && x11::WaitUntilViewable(xid))
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
  XFlush(fl_display);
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

void FormWindow::PresentDamage() {
  if (damage_.Empty()) return;
  if (!shown() || !visible()) {
    damage_.Clear();  // an Expose repaints it all when it shows
    return;
  }
  if (peers_) {
    // Widgets lie on the surface: the toolkit redraws both there, in its order.
    for (const Rect& r : damage_.Rects())
      damage(FL_DAMAGE_ALL, r.left, r.top, r.Width(), r.Height());
    damage_.Clear();
    return;
  }
  make_current();
  for (const Rect& r : damage_.Rects()) PresentArea(r);
  damage_.Clear();
}

void FormWindow::draw() {
  try {
    // Only widgets changed: they draw themselves; else the surface first, the widgets on it.
    if (damage() & ~FL_DAMAGE_CHILD) {
      int x = 0, y = 0, cw = 0, ch = 0;
      fl_clip_box(0, 0, w(), h(), x, y, cw, ch);
      PresentArea(Rect{x, y, x + cw, y + ch});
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

void FormWindow::PresentArea(const Rect& area) {
  TForm* form = Form();
  if (!form) {
    fl_color(FL_BLACK);
    fl_rectf(area.left, area.top, area.Width(), area.Height());
    return;
  }
  Surface& surface = form->Surface();
  backend_.GetPresenter().Put(surface.Pixels(), surface.Width(), surface.Height(), area);
  // A window larger than its form (a window manager that resized it all the same) shows the
  // form's colour beyond it.
  const Rect inside{0, 0, surface.Width(), surface.Height()};
  if (peers_ && (area.right > inside.right || area.bottom > inside.bottom)) {
    fl_color(ColorOf(form->Color()));
    for (const Rect& beyond :
         {Rect{std::max(area.left, inside.right), area.top, area.right, area.bottom},
          Rect{area.left, std::max(area.top, inside.bottom), std::min(area.right, inside.right),
               area.bottom}})
      if (!beyond.Empty()) fl_rectf(beyond.left, beyond.top, beyond.Width(), beyond.Height());
  }
  // A dialog's labels are widgets of their own.
  if (!peers_) DrawLabels(*form, area);
}

void FormWindow::DrawLabels(TForm& form, const Rect& area) {
  for (const TControl* control : form.Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(control);
    if (!label || !label->Showing() || label->Caption().empty()) continue;
    const std::string text = Utf8FromAnsi(WithoutAccessMarks(label->Caption()));
    const int size = std::max(1, std::abs(label->Font.Height));
    fl_font(Fl_Font(DesignFace(label->Font.Name, label->Font.Bold)), size);
    int width = label->Width(), height = label->Height();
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
    const int left = label->FormLeft(), top = label->FormTop();
    Rect bounds{left, top, left + width, top + height};
    Rect clip = bounds.Intersect(area);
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
  position((backend_.ScreenWidth() - w()) / 2, (backend_.ScreenHeight() - h()) / 2);
  show();
  const Window xid = fl_xid(this);
  x11::KeepAbove(xid);
  open_ = true;
  backend_.DialogShown(*this);
}

void DialogWindow::CloseModal() {
  if (!open_) return;
  open_ = false;
  backend_.DialogClosing(*this);
  hide();
  XFlush(fl_display);
}

}  // namespace platform::desktop
