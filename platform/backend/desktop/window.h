// The toolkit windows of the desktop back end: a form's peer, which shows the form's surface
// and turns a person's input into messages, and the base of our own dialogs.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>

#include <memory>
#include <string>

#include "platform/graphics/surface.h"
#include "platform/win32/types.h"

class TForm;

namespace platform::desktop {

class DesktopBackend;
class FormPeers;

// The full-screen display window: borderless, on top, maximised.
bool IsDisplayForm(const TForm& form);

class FormWindow : public Fl_Window {
 public:
  FormWindow(DesktopBackend& backend, TForm& form);
  ~FormWindow() override;

  DesktopBackend& Backend() const { return backend_; }
  HWND FormHandle() const { return handle_; }
  // The form, while it exists.
  TForm* Form() const;
  bool IsDisplay() const { return display_; }

  // Takes the form's frame, place, size and caption and shows the window.
  void ShowForm(TForm& form);
  // Shows the display window as a child of the X window `host`, covering its `width` x
  // `height`; it asks for no input, so none reaches the form.
  void ShowHosted(unsigned long host, int width, int height);
  // The form's pixels changed here: they reach the screen at the next PresentDamage.
  void Damage(const Rect& area);
  bool HasDamage() const { return !damage_.Empty(); }
  void PresentDamage();
  // A dialog form's controls as widgets: brought in line with the models; the one with the
  // form's focus has the toolkit's when `showFocus` (the form that takes the keys).
  void RefreshPeers(bool showFocus);
  // Whether the key of the toolkit's current event is for the text field that has the focus.
  bool KeyForTextField() const;
  // A press may have given a widget the toolkit's focus: its control takes the form's.
  void NoteToolkitFocus();

  void draw() override;
  int handle(int event) override;

 private:
  void PresentArea(const Rect& area);
  void DrawLabels(TForm& form, const Rect& area);

  DesktopBackend& backend_;
  HWND handle_;
  bool display_ = false;
  Region damage_;
  std::unique_ptr<FormPeers> peers_;  // none on the display window
};

// Our own dialogs: modal, centred on the screen, above the display.
class DialogWindow : public Fl_Double_Window {
 public:
  DialogWindow(DesktopBackend& backend, int width, int height, const std::string& titleUtf8);
  DesktopBackend& Backend() const { return backend_; }
  // Shows the dialog and gives it the keyboard.
  void ShowModal();
  // Gives the keyboard back and hides the dialog.
  void CloseModal();

 private:
  DesktopBackend& backend_;
  std::string title_;
  bool open_ = false;
};

// X11 details shared by both kinds of window.
namespace x11 {
// WM_CLASS, WM_NAME and _NET_WM_NAME, so that other programs find the window with or without a
// window manager.
void SetClassAndTitle(unsigned long xid, const std::string& className,
                      const std::string& ansiTitle);
// Asks the window manager (if any) to keep the window above the others.
void KeepAbove(unsigned long xid);
// Waits (briefly) until the window is viewable: grabs and focus need it.
bool WaitUntilViewable(unsigned long xid);
}  // namespace x11

}  // namespace platform::desktop
