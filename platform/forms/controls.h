// Form-library-shaped components and controls. Controls are models: their state lives here; a
// back end may show them and turn a person's actions into their events. Property changes made
// after the form has been built are traced as "control" records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/json.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/surface.h"
#include "platform/win32/types.h"

using TColor = std::uint32_t;  // 0x00BBGGRR
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = 0xC0C0C0;
inline constexpr TColor clWindowText = 0x000000;

inline constexpr TColor RGBColor(int r, int g, int b) {
  return TColor(r & 255) | (TColor(g & 255) << 8) | (TColor(b & 255) << 16);
}
inline int ColorRed(TColor c) {
  return int(c & 255);
}
inline int ColorGreen(TColor c) {
  return int((c >> 8) & 255);
}
inline int ColorBlue(TColor c) {
  return int((c >> 16) & 255);
}

class TForm;
class TComponent;
class TWinControl;
using TNotifyEvent = std::function<void(TComponent* sender)>;

inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
inline constexpr std::uint8_t OEM_CHARSET = 255;

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;
  bool Bold = false;
  TColor Color = clWindowText;
  std::uint8_t Charset = DEFAULT_CHARSET;
};

class TComponent {
 public:
  TComponent(TComponent* owner, std::string name);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(const std::string& name) const;

  // The form this component belongs to (itself for a form).
  TForm* OwningForm() const;

  virtual const char* Kind() const { return "TComponent"; }
  // Writes the dump object of this component ({"name":..,"kind":..,...}); false when it has
  // nothing to show (non-visual components without state of interest).
  virtual bool Dump(platform::JsonWriter& w) const;
  // A person's click on it, as a script's `click` action makes it. False when it has no click.
  virtual bool Click() { return false; }
  // What a person does to the controls that take it (a script's `scroll`, `select` and
  // `type`): drags a scroll bar's thumb to `position`, highlights entry `index`, replaces the
  // whole text ("\n" separating lines). False when the component takes no such action.
  virtual bool Scroll(int /*position*/) { return false; }
  virtual bool Select(int /*index*/) { return false; }
  virtual bool Type(const std::string& /*text*/) { return false; }

 private:
  friend class TForm;
  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

class TControl : public TComponent {
 public:
  TControl(TComponent* owner, std::string name);
  ~TControl() override;

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  // The window must repaint the area this control covers (nothing while it is hidden).
  void InvalidateArea();

  // The container it sits in (a panel, a group box); nullptr for the form itself. Left and Top
  // are relative to the parent; radio buttons form one group per parent.
  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent);
  const std::vector<TControl*>& Children() const { return children_; }
  // Visible, and every parent up to the form visible too.
  bool Showing() const;
  // The position within the form's client area.
  int FormLeft() const;
  int FormTop() const;
  // Whether the form gives it the dialog key `vk` (Enter for a default button, Escape for a
  // cancel button); the form then clicks it.
  virtual bool TakesDialogKey(WPARAM /*vk*/) const { return false; }

  const char* Kind() const override { return "TControl"; }
  bool Dump(platform::JsonWriter& w) const override;

 protected:
  // Writes the traced properties after name/kind (visible, left, ... and the control's own).
  virtual void DumpProperties(platform::JsonWriter& w) const;
  // A traced property changed: writes a "control" record and, when `repaint`, invalidates
  // the control's area.
  void Changed(bool repaint = true);
  // Writes what only a dump shows, after the traced properties (long lists and the like,
  // which a "control" record on every change would repeat).
  virtual void DumpContent(platform::JsonWriter& w) const;

 private:
  bool visible_ = false;
  bool enabled_ = true;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
};

class TLabel : public TControl {
 public:
  TLabel(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  bool AutoSize = true;
  bool WordWrap = false;
  TFont Font;
  const char* Kind() const override { return "TLabel"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  std::string caption_;
};

class TImage : public TControl {
 public:
  TImage(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {}

  // The picture; change it through SetPicture/ClearPicture/AssignPicture so that AutoSize
  // applies and the change is traced.
  const TPicture& Picture() const { return picture_; }
  void AssignPicture(const TPicture& source);
  void SetGraphic(std::shared_ptr<const TGraphic> graphic);
  void ClearPicture();
  // Loads a picture file (a Windows path); throws EInvalidGraphic and keeps the picture.
  // `drawSize`: the largest size the picture will be drawn at, when that is known to be
  // smaller than its own (a JPEG is then decoded at a scale that still covers it).
  void LoadPicture(const std::string& windowsPath, platform::DrawSize drawSize = {});

  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool AutoSize = false;
  bool Center = false;
  bool IncrementalDisplay = false;

  void BringToFront();
  const char* Kind() const override { return "TImage"; }

  // Draws the control onto its window's surface, inside `clip`.
  void PaintOn(platform::Surface& surface, const platform::Rect& clip) const;

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  void PictureChanged();
  TPicture picture_;
  bool stretch_ = false;
  // The picture shrunk for the control's size when it is much larger (kept between paints).
  mutable std::shared_ptr<const platform::PixelImage> prefiltered_;
  mutable const platform::PixelImage* prefilteredFrom_ = nullptr;
  mutable int prefilteredWidth_ = 0, prefilteredHeight_ = 0;
};

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
inline TRect Rect(int left, int top, int right, int bottom) {
  return TRect{left, top, right, bottom};
}

enum TCopyMode { cmSrcCopy };

class TBitmapCanvas;

// A drawing surface: a window's (drawing is not kept by the window: a repaint of an area
// draws background and controls there again) or a bitmap's (a source to copy from; it belongs
// to its bitmap and is valid while the bitmap lives).
class TCanvas {
 public:
  explicit TCanvas(TForm* form) : form_(form) {}
  explicit TCanvas(const TBitmapCanvas* bitmap) : bitmap_(bitmap) {}
  TCopyMode CopyMode = cmSrcCopy;
  // Copies the `source` rectangle of `from` to the `dest` rectangle of this canvas (scaled
  // when the sizes differ), clipped to the window. Rectangles of a bitmap are in its picture's
  // own size, whatever the size of the pixels decoded for it. Each draw takes DrawMs to reach
  // the screen.
  void CopyRect(const TRect& dest, const TCanvas& from, const TRect& source);

 private:
  TForm* form_ = nullptr;
  const TBitmapCanvas* bitmap_ = nullptr;
};

// A bitmap that can be filled from a picture's graphic (same size, pixels shared) and drawn
// from through its canvas.
class TBitmapCanvas {
 public:
  TBitmapCanvas() = default;
  TBitmapCanvas(const TBitmapCanvas&) = delete;
  TBitmapCanvas& operator=(const TBitmapCanvas&) = delete;
  // Throws EInvalidGraphic when the graphic has no pixels to convert.
  void Assign(const std::shared_ptr<const TGraphic>& graphic);
  // Lets the pixels go: the bitmap is empty again and its canvas draws nothing.
  void Release();
  int Width() const { return bitmap_ ? bitmap_->Width() : 0; }
  int Height() const { return bitmap_ ? bitmap_->Height() : 0; }
  TCanvas Canvas() const { return TCanvas(this); }
  const std::shared_ptr<const TGraphic>& Graphic() const { return bitmap_; }

 private:
  std::shared_ptr<const TGraphic> bitmap_;
};

// Writes a picture as the trace shows it: null, or {"source","width","height"}.
void WritePictureJson(platform::JsonWriter& w, const TPicture& picture);

// Something that receives messages through the loop by its handle.
class TMessageTarget {
 public:
  virtual ~TMessageTarget() = default;
  virtual void WndProc(MSG& msg) = 0;
};

class TTimer : public TComponent, public TMessageTarget {
 public:
  TTimer(TComponent* owner, std::string name);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;

  const char* Kind() const override { return "TTimer"; }
  bool Dump(platform::JsonWriter& w) const override;
  void WndProc(MSG& msg) override;

 private:
  void UpdateTimer();
  HWND handle_ = 0;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poScreenCenter };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;

class TForm : public TControl, public TMessageTarget {
 public:
  // `className` is the window class ("TForm1"); the form object's name is `name` ("Form1").
  TForm(TComponent* owner, std::string name, std::string className);
  ~TForm() override;

  const std::string& ClassName() const { return className_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool KeyPreview = false;
  // How the window is framed and placed; back ends show them, the model only keeps them.
  TFormBorderStyle BorderStyle = bsSizeable;
  TFormStyle FormStyle = fsNormal;
  TWindowState WindowState = wsNormal;
  TPosition Position = poDesigned;
  int BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFont Font;
  HWND Handle() const { return handle_; }

  // Showing and hiding is what a window does; TControl's Visible mirrors it. A form placed
  // poScreenCenter is centred on the screen each time it is shown. The bounds are those of
  // the client area; the frame is the back end's.
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Closes the window: OnClose decides (caHide by default); the main form's closing ends the
  // program, another form is hidden. A modal form instead ends its modal showing with
  // mrCancel.
  void Close();
  // Shows the form modally: runs the message loop until ModalResult is set (Close sets
  // mrCancel), then hides the form and returns the result. Input goes to it meanwhile.
  int ShowModal();
  bool Modal() const { return modal_; }
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // Controls in stacking order, back to front.
  const std::vector<TControl*>& Controls() const { return controls_; }
  void BringControlToFront(TControl& control);

  // The window's pixels. Control changes invalidate areas; the loop repaints them (WM_PAINT)
  // when nothing else waits.
  platform::Surface& Surface();
  TCanvas* Canvas() { return &canvas_; }
  void InvalidateRect(const platform::Rect& area);
  bool NeedsPaint() const { return !invalid_.Empty(); }
  void Paint();
  // Canvas drawing reached these pixels.
  void SurfaceDrawn(const platform::Rect& area);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;

  const char* Kind() const override { return "TForm"; }
  bool Dump(platform::JsonWriter& w) const override;
  // The form's own state for a dump record (`state`); false when it has none.
  virtual bool DumpState(platform::JsonWriter& w) const;
  void WndProc(MSG& msg) override;
  // Enter or Escape that the focused control did not take: clicks the showing, enabled control
  // that takes the key (a default or cancel button); false when none.
  bool DialogKey(WPARAM vk);

  // The keyboard (platform/forms/keyboard.cpp). One control of the form has the focus: the
  // one last given it, while it can take it, else the first tab stop. Tab stops are the
  // controls that can take the focus, in TabOrder within their parent (ties in the order of
  // creation), a container's controls at the container's place; a radio group is one stop:
  // its checked button, or its first one when none is checked.
  TWinControl* FocusedControl();
  // Gives `control` the focus when it can take it (a person's click does this); false if not.
  bool SetFocusedControl(TWinControl* control);
  std::vector<TWinControl*> TabStops() const;
  // A key pressed on the form (WM_KEYDOWN): Tab and Shift+Tab move the focus; the focused
  // control takes its own keys (Space and Enter press a button, Space and the arrows check
  // radio buttons, the arrows move scroll bars and list highlights); Enter not taken by it
  // presses the default button, Escape the cancel button. `repeat` for a held key: it moves,
  // never presses again. True when the form took the key.
  bool KeyDown(WPARAM vk, bool repeat = false);
  // Whether a key pressed now belongs to the text field that has the focus (a memo's typing
  // and its caret keys), which the form leaves to the back end's editor.
  bool KeyBelongsToTextField(WPARAM vk);

  // Called by Application::CreateForm once the form is built: traces from here on, runs
  // OnCreate, then shows the window when it was designed visible.
  void FinishCreation();
  bool Loading() const { return loading_; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  friend class TControl;
  std::string className_;
  std::string caption_;
  TColor color_ = clBtnFace;
  HWND handle_ = 0;
  bool loading_ = true;
  bool closing_ = false;
  bool designVisible_ = false;
  bool modal_ = false;
  int modalResult_ = 0;
  TWinControl* focused_ = nullptr;
  std::vector<TControl*> controls_;
  platform::Surface surface_;
  platform::Region invalid_;
  TCanvas canvas_{this};
};
