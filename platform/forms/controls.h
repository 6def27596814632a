// The form library's controls: what every control has (visibility, bounds, parent, the
// "control" trace record of its changes) and what every windowed control adds (font, tab
// order, the keyboard). Controls are models: their state lives here; a back end may show them
// and turn a person's actions into their events. Property changes made after the form has been
// built are traced as "control" records.
#pragma once

#include <string>
#include <vector>

#include "platform/base/json.h"
#include "platform/forms/classes.h"
#include "platform/forms/graphics.h"
#include "platform/win32/types.h"

class TWinControl;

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

// What every windowed control has besides its bounds.
class TWinControl : public TControl {
 public:
  TWinControl(TComponent* owner, std::string name) : TControl(owner, std::move(name)) {}
  TFont Font;
  int TabOrder = 0;
  bool TabStop = true;
  // The tooltip; shown by a back end when ShowHint is set.
  std::string Hint;
  bool ShowHint = false;

  // The keyboard. A control that can take the focus: of a kind that does (not a container),
  // showing, and enabled with every container it sits in.
  virtual bool Focusable() const { return true; }
  bool CanFocus() const;
  // Whether the control takes key `vk` while it has the focus, and what it does with it.
  virtual bool TakesKey(WPARAM /*vk*/) const { return false; }
  virtual void KeyDown(WPARAM /*vk*/) {}
  // A text field: its typing and caret keys are its editor's (a back end's text widget).
  virtual bool EditsText() const { return false; }

 protected:
  void DumpContent(platform::JsonWriter& w) const override;
};
