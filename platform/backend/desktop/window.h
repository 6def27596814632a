// The toolkit windows of the desktop back end: a form's peer, which shows the form's surface
// and turns a person's input into messages, and the base of our own dialogs.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/desktop/present.h"
#include "platform/backend/desktop/screens.h"
#include "platform/graphics/monitors.h"
#include "platform/graphics/surface.h"
#include "platform/win32/types.h"

class TForm;

namespace platform::desktop {

class DesktopBackend;
class FormPeers;
class SharedPixels;
class SharedSurfaceStore;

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
  // The display window covers the X screen: the form shows 1:1 on the primary monitor and
  // fitted on the others, black around. Lays the window out anew for `screen`. Under Xwayland
  // the window is fullscreen, stretched over every monitor where the window manager can do
  // that; where it cannot, the display window covers the primary and a window of its own each
  // other monitor (Extras).
  void CoverScreen(const ScreenLayout& screen);
  // The windows that show the display on the monitors other than the primary, each fullscreen
  // on its own, where one window cannot cover them all; their input is the display's.
  const std::vector<std::unique_ptr<FormWindow>>& Extras() const { return extras_; }
  // The form's point shown at (x, y) of the window (on any monitor), clamped into the form.
  void FormPoint(int x, int y, int* formX, int* formY) const;
  // Shows the display window as a child of the X window `host`, covering its `width` x
  // `height`; it asks for no input, so none reaches the form.
  void ShowHosted(unsigned long host, int width, int height);
  // The form's pixels changed here: they reach the screen at the next PresentDamage.
  void Damage(const Rect& area);
  // Anything waiting to be presented, in this window or in the windows of other monitors.
  bool HasDamage() const;
  // Presents what changed on each monitor whose next frame is due (FramePace); the rest waits
  // for its frame.
  void PresentDamage();
  // When the earliest monitor with something to present may present it (monotonic ns); -1 when
  // nothing waits.
  std::int64_t NextFrameNs() const;
  // When the earliest monitor may present its next frame, whatever waits (monotonic ns; -1 for no
  // monitor), and the shortest refresh period of its monitors.
  std::int64_t FrameAfterNs() const;
  std::int64_t FramePeriodNs() const;
  // A dialog form's controls as widgets: brought in line with the models; the one with the
  // form's focus has the toolkit's when `showFocus` (the form that takes the keys).
  void RefreshPeers(bool showFocus);
  // Whether the key of the toolkit's current event is for the text field that has the focus.
  bool KeyForTextField() const;
  // A press may have given a widget the toolkit's focus: its control takes the form's.
  void NoteToolkitFocus();

  void draw() override;
  int handle(int event) override;
  void hide() override;

 private:
  bool HasOwnDamage() const;  // in this window itself
  // Where the form shows: on one monitor, 1:1 or fitted (then from a scaled copy of its own).
  struct View {
    Rect monitor;  // window coordinates
    Rect fitted;   // where the form's pixels show
    bool scaled = false;
    bool blocks = false;  // scaled as the dialogs are (each pixel a block), else fitted
    std::unique_ptr<SharedPixels> shared;  // the scaled copy in shared memory, or
    std::vector<std::uint32_t> own;        // in our own memory
    std::uint32_t* Pixels() const;
    FramePace pace;                                                // the monitor's refresh
    std::unique_ptr<Region> pending = std::make_unique<Region>();  // form coordinates
    // The surface's pending 1:1 draw as the screen shows it since the view's last frame (a
    // slide's step); image empty for none.
    struct Shown {
      std::weak_ptr<const PixelImage> image;
      Rect source, dest, drawn;
    } shown;
  };
  // Views for a form of `width` x `height`: one at 0,0 for a dialog, one a monitor (the
  // primary first) for the display. Scaled copies are drawn whole.
  void MakeViews(int width, int height);
  // Places the window at `where` (X screen coordinates) showing `layout` (window coordinates).
  void Lay(const Rect& where, const ScreenLayout& layout);
  // Under Xwayland, once the display window shows: fullscreen over every monitor, or over the
  // primary with an extra window each other monitor.
  void CoverOutputs(const ScreenLayout& screen);
  // Shows an extra window on each monitor but the primary.
  void ShowExtras(const ScreenLayout& screen);
  // Shows this (new) window as `display`'s extra window over `monitor`.
  void ShowExtra(FormWindow& display, const Rect& monitor);
  // Under Xwayland: the window about to be shown is black as it maps.
  void BlackFromTheStart();
  // The form's surface into the window's shared memory, where there is the memory for it.
  void UseStoreFor(TForm& form);
  // Draws the scaled copy of `view` from `source` inside `local` (view coordinates).
  void DrawView(const PixelView& source, View& view, const Rect& local);
  // Presents `area` (form coordinates) on `view`.
  void PresentViewArea(TForm& form, View& view, const Rect& area);
  // Presents a view's next frame of a slide where all that changed is the surface's pending 1:1
  // draw of the picture the screen shows already, moved: the X server moves what it shows, and
  // only what comes in anew is put from the surface. False (nothing done) otherwise.
  bool MoveView(TForm& form, View& view);
  // Puts what the views hold of `area` (window coordinates) on the screen, black elsewhere.
  void PresentWindowArea(const Rect& area);
  void DrawLabels(TForm& form, const View& view, const Rect& clip);

  DesktopBackend& backend_;
  HWND handle_;
  bool display_ = false;
  Region damage_;
  std::unique_ptr<FormPeers> peers_;           // none on the display window
  std::shared_ptr<SharedSurfaceStore> store_;  // the form's surface memory, read by the screen
  ScreenLayout screen_;                        // the display's
  Rect where_;                                 // the display's place on the X screen
  bool xwayland_ = false;                      // the display on an X server that is Xwayland
  bool extra_ = false;                         // an extra window of the display (Extras)
  // Under Xwayland, several monitors: the Xinerama numbers of those at the top, bottom, left and
  // right, for a window manager that stretches a fullscreen window over them.
  std::optional<std::array<int, 4>> edges_;
  std::vector<std::unique_ptr<FormWindow>> extras_;
  std::vector<View> views_;
  int viewsWidth_ = 0, viewsHeight_ = 0;  // the form size the views were made for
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
// The title bar's buttons of a form's frame (TForm::BorderIcons), where it lacks some.
void SetFrameButtons(unsigned long xid, int borderIcons, bool sizeable);
// Asks the window manager (if any) to keep the window above the others.
void KeepAbove(unsigned long xid);
// Waits (briefly) until the window is viewable: grabs and focus need it.
bool WaitUntilViewable(unsigned long xid);
// Waits (a second at most) until the window manager has made the window `width` x `height`.
bool WaitForSize(unsigned long xid, int width, int height);
// Whether the X server is Xwayland (its XWAYLAND extension): there the compositor places the
// windows, and only what a window asks for (the fullscreen state) covers its bars.
bool OnXwayland();
// Asks the window manager, as an application does, to add `what` (an atom) to the window's
// _NET_WM_STATE.
void AskForState(unsigned long xid, unsigned long what);
// Asks the window manager to make the (viewable) window fullscreen, until it says it is.
void MakeFullscreen(unsigned long xid);
// Whether the window manager names the atom `name` among those it supports (_NET_SUPPORTED).
bool WindowManagerSupports(const char* name);
// Asks the window manager to stretch the window, when fullscreen, over the monitors at its top,
// bottom, left and right edges (Xinerama's numbers: _NET_WM_FULLSCREEN_MONITORS).
void AskForMonitors(unsigned long xid, const std::array<int, 4>& edges);
// Makes `dialog` a dialog of `owner` (WM_TRANSIENT_FOR), which the compositor keeps above it.
void SetTransientFor(unsigned long dialog, unsigned long owner);
}  // namespace x11

}  // namespace platform::desktop
