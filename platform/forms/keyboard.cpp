// The keyboard of the form library's dialogs: the focus, the tab order, and the keys the
// focused control and the form take. Both back ends post a person's keys to the form, so a
// dialog works by keys alone the same way headless and on a desktop.
#include <algorithm>

#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace {

// The controls directly inside `parent` (the form itself for nullptr), in tab order: by
// TabOrder, ties in the order they were created.
std::vector<TControl*> InTabOrder(const TForm& form, const TControl* parent) {
  std::vector<TControl*> out;
  for (TComponent* c : form.Components())
    if (auto* control = dynamic_cast<TControl*>(c); control && control->Parent() == parent)
      out.push_back(control);
  std::stable_sort(out.begin(), out.end(), [](const TControl* a, const TControl* b) {
    auto order = [](const TControl* c) {
      auto* w = dynamic_cast<const TWinControl*>(c);
      return w ? w->TabOrder : 0;
    };
    return order(a) < order(b);
  });
  return out;
}

// The button of a radio group that stands for the group in the tab order.
const TRadioButton* GroupStop(const TRadioButton& radio) {
  const TRadioButton* first = nullptr;
  for (const TRadioButton* r : radio.Group()) {
    if (!r->CanFocus()) continue;
    if (r->Checked()) return r;
    if (!first) first = r;
  }
  return first;
}

void CollectStops(const TForm& form, const TControl* parent, std::vector<TWinControl*>& stops) {
  for (TControl* c : InTabOrder(form, parent)) {
    if (!c->Showing()) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->CanFocus()) {
      auto* radio = dynamic_cast<TRadioButton*>(w);
      if (radio ? GroupStop(*radio) == radio : w->TabStop) stops.push_back(w);
    }
    CollectStops(form, c, stops);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The controls' keys

bool TWinControl::CanFocus() const {
  if (!Focusable() || !Showing()) return false;
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Enabled()) return false;
  return true;
}

bool TButton::TakesKey(WPARAM vk) const {
  return vk == VK_SPACE || vk == VK_RETURN;
}

void TButton::KeyDown(WPARAM) {
  Click();
}

std::vector<TRadioButton*> TRadioButton::Group() const {
  std::vector<TRadioButton*> group;
  if (TForm* form = OwningForm())
    for (TControl* c : InTabOrder(*form, Parent()))
      if (auto* r = dynamic_cast<TRadioButton*>(c)) group.push_back(r);
  return group;
}

bool TRadioButton::TakesKey(WPARAM vk) const {
  return vk == VK_SPACE || vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN;
}

void TRadioButton::KeyDown(WPARAM vk) {
  if (vk == VK_SPACE) {
    Click();
    return;
  }
  std::vector<TRadioButton*> group;
  for (TRadioButton* r : Group())
    if (r == this || r->CanFocus()) group.push_back(r);
  auto at = std::find(group.begin(), group.end(), this);
  if (at == group.end() || group.size() < 2) return;
  const int step = vk == VK_RIGHT || vk == VK_DOWN ? 1 : -1;
  const int n = int(group.size());
  TRadioButton* next = group[size_t(((at - group.begin()) + step + n) % n)];
  if (TForm* form = OwningForm()) form->SetFocusedControl(next);
  next->Click();
}

bool TScrollBar::TakesKey(WPARAM vk) const {
  return vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN || vk == VK_PRIOR ||
         vk == VK_NEXT || vk == VK_HOME || vk == VK_END;
}

void TScrollBar::KeyDown(WPARAM vk) {
  TScrollCode code = scEndScroll;
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
      code = scLineUp;
      break;
    case VK_RIGHT:
    case VK_DOWN:
      code = scLineDown;
      break;
    case VK_PRIOR:
      code = scPageUp;
      break;
    case VK_NEXT:
      code = scPageDown;
      break;
    case VK_HOME:
      code = scTop;
      break;
    case VK_END:
      code = scBottom;
      break;
    default:
      return;
  }
  // As a scroll bar reports a key: the step, then the end of the scroll, so that a handler
  // that shows the position shows where the bar stopped.
  DoScroll(code);
  DoScroll(scEndScroll);
}

bool TListBox::TakesKey(WPARAM vk) const {
  return vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME ||
         vk == VK_END;
}

void TListBox::KeyDown(WPARAM vk) {
  if (Count() == 0) return;
  const int page = std::max(1, Height() / std::max(1, ItemHeight) - 1);
  const int at = ItemIndex();
  int next = at;
  switch (vk) {
    case VK_UP:
      next = at - 1;
      break;
    case VK_DOWN:
      next = at + 1;
      break;
    case VK_PRIOR:
      next = at - page;
      break;
    case VK_NEXT:
      next = at + page;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = Count() - 1;
      break;
    default:
      return;
  }
  next = std::clamp(next, 0, Count() - 1);
  if (next != at) SelectItem(next);
}

// ---------------------------------------------------------------------------------------------
// The form's focus and keys

std::vector<TWinControl*> TForm::TabStops() const {
  std::vector<TWinControl*> stops;
  CollectStops(*this, nullptr, stops);
  return stops;
}

TWinControl* TForm::FocusedControl() {
  if (focused_ && focused_->CanFocus()) return focused_;
  std::vector<TWinControl*> stops = TabStops();
  focused_ = stops.empty() ? nullptr : stops.front();
  return focused_;
}

bool TForm::SetFocusedControl(TWinControl* control) {
  if (!control || control->OwningForm() != this || !control->CanFocus()) return false;
  focused_ = control;
  return true;
}

bool TForm::KeyBelongsToTextField(WPARAM vk) {
  TWinControl* focus = FocusedControl();
  if (!focus || !focus->EditsText()) return false;
  if (vk == VK_TAB) return false;
  if (vk == VK_ESCAPE) {
    for (TControl* c : controls_)
      if (c->Showing() && c->Enabled() && c->TakesDialogKey(vk)) return false;
  }
  return true;
}

bool TForm::KeyDown(WPARAM vk, bool repeat) {
  if (KeyBelongsToTextField(vk)) return false;
  TWinControl* focus = FocusedControl();
  if (vk == VK_TAB) {
    std::vector<TWinControl*> stops = TabStops();
    if (stops.empty()) return true;
    const bool back = Application->KeyIsDown(VK_SHIFT);
    auto at = std::find(stops.begin(), stops.end(), focus);
    const int n = int(stops.size());
    int index =
        at == stops.end() ? (back ? n - 1 : 0) : int((at - stops.begin()) + (back ? n - 1 : 1)) % n;
    focused_ = stops[size_t(index)];
    return true;
  }
  // A held key presses once: its repeats only move.
  const bool presses = vk == VK_RETURN || vk == VK_SPACE || vk == VK_ESCAPE;
  if (focus && focus->TakesKey(vk)) {
    if (!(repeat && presses)) focus->KeyDown(vk);
    return true;
  }
  if (vk == VK_RETURN || vk == VK_ESCAPE) return repeat ? true : DialogKey(vk);
  return false;
}
