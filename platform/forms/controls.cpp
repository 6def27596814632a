/*
 * Holds the state of controls and reports its changes in two ways, as an area for the form to
 * repaint and as a "control" trace record. SetVisible, SetEnabled and SetBounds return early on an
 * unchanged value and otherwise end in Changed. Positions are relative to the parent, so form
 * coordinates are sums along the parent chain.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/forms/ports.h"
#include "platform/run/run.h"

using platform::JsonWriter;

namespace {

platform::Trace& TheTrace() {
  return platform::CurrentRun().GetTrace();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {
  // Registers with a form that is the direct owner; a control owned by some other component is not
  // added here.
  if (auto* form = dynamic_cast<TForm*>(owner)) form->controls_.push_back(this);
}

TControl::~TControl() {
  // The form it belongs to, through whatever owns it, forgets it (the focus too).
  if (TForm* form = OwningForm()) {
    if (form->focused_ && static_cast<TControl*>(form->focused_) == this) form->focused_ = nullptr;
    auto& list = form->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // Unlinks both ways so that no parent or child keeps a pointer to this control. The children are
  // not freed here, because freeing follows the owner and not the parent.
  SetParent(nullptr);
  for (TControl* child : children_) child->parent_ = nullptr;
}

void TControl::SetParent(TControl* parent) {
  if (parent == parent_ || parent == this) return;
  // Invalidated before and after the switch, since position and visibility depend on the parent: a
  // control at left 10 in a panel at left 100 covers the form from 110, and without that panel
  // from 10.
  InvalidateArea();
  if (parent_) {
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  InvalidateArea();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

int TControl::FormLeft() const {
  int x = 0;
  for (const TControl* c = this; c; c = c->parent_) x += c->left_;
  return x;
}

int TControl::FormTop() const {
  int y = 0;
  for (const TControl* c = this; c; c = c->parent_) y += c->top_;
  return y;
}

void TControl::SetVisible(bool v) {
  if (visible_ == v) return;
  InvalidateArea();  // what it covered (nothing while hidden)
  visible_ = v;
  InvalidateArea();  // what it now covers
  // No repaint is asked for, as both areas were invalidated above.
  Changed(false);
}

void TControl::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  Changed();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // The old area has to be invalidated before the fields change; Changed then covers the new one.
  InvalidateArea();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed();
}

void TControl::InvalidateArea() {
  TForm* form = OwningForm();
  if (!form || form == this || !Showing()) return;
  const int left = FormLeft(), top = FormTop();
  // A negative size counts as 0: left 40 with width -5 gives 40 to 40, not a rectangle turned
  // inside out.
  form->InvalidateRect(
      platform::Rect{left, top, left + std::max(0, width_), top + std::max(0, height_)});
}

void TControl::Changed(bool repaint) {
  TForm* form = OwningForm();
  if (!form || form == this) return;
  if (repaint) InvalidateArea();
  // While the form loads, the repaint request above still goes out and just the trace record is
  // held back.
  if (form->Loading()) return;
  TheTrace().Record("control", [&](JsonWriter& w) {
    w.Field("form", form->Name());
    w.Field("name", Name());
    DumpProperties(w);
    w.Field("enabled", enabled_);
  });
}

void TControl::DumpContent(JsonWriter&) const {}

void TControl::DumpProperties(JsonWriter& w) const {
  w.Field("visible", visible_);
  w.Field("left", left_);
  w.Field("top", top_);
  w.Field("width", width_);
  w.Field("height", height_);
}

// Shares DumpProperties with the record in Changed, so a property a subclass adds there shows up
// in both; the kind, the parent and DumpContent's output appear in the dump alone.
bool TControl::Dump(JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name());
  w.Field("kind", Kind());
  w.Field("enabled", enabled_);
  DumpProperties(w);
  if (parent_) w.Field("parent", parent_->Name());
  DumpContent(w);
  w.EndObject();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWinControl

void TWinControl::DumpContent(JsonWriter& w) const {
  if (!Hint.empty()) w.Field("hint", Hint);
}
