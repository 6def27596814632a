/*
 * Implements the state changes, user actions and dumps of the standard controls. Setters that find
 * nothing new return early, so repeating a value causes no notification and no handler call.
 * Click, Scroll, SelectItem and Type stand for a person's actions: they answer true without acting
 * on a disabled control, and otherwise change the state first and run the click or change handler
 * afterwards. OnScroll is the exception, since it runs before the bar moves and can alter the
 * target.
 */
#include "platform/forms/stdctrls.h"

#include "platform/forms/dialogs.h"
#include "platform/forms/forms.h"

using platform::JsonWriter;

namespace {

constexpr WPARAM kVkReturn = 0x0D;
constexpr WPARAM kVkEscape = 0x1B;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLabel

void TLabel::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

void TLabel::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("caption", caption_);
}

// ---------------------------------------------------------------------------------------------
// TButton

void TButton::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

bool TButton::Click() {
  if (!Enabled()) return true;  // a disabled button takes the click and does nothing
  // The form gets its result before OnClick runs, so a handler that sets the form's ModalResult
  // itself has the last word.
  if (ModalResult != mrNone)
    if (TForm* form = OwningForm()) form->SetModalResult(ModalResult);
  if (OnClick) OnClick(this);
  return true;
}

// Only the flags and the key count here: a disabled button still answers true, and its Click then
// does nothing. A button with both flags takes both keys.
bool TButton::TakesDialogKey(WPARAM vk) const {
  return (Default && vk == kVkReturn) || (Cancel && vk == kVkEscape);
}

void TButton::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("caption", caption_);
}

// ---------------------------------------------------------------------------------------------
// TBitBtn

void TBitBtn::SetButtonKind(TBitBtnKind kind) {
  struct Standard {
    const char* caption;
    int result;
  };
  // Indexed by TBitBtnKind, so the rows must keep the enum's order: bkYes is 4 and finds "&Yes"
  // with mrYes. The first row only holds the place of bkCustom.
  static const Standard kStandard[] = {
      {"", mrNone},        {"OK", mrOk},          {"Cancel", mrCancel}, {"&Help", mrNone},
      {"&Yes", mrYes},     {"&No", mrNo},         {"&Close", mrNone},   {"Abort", mrAbort},
      {"&Retry", mrRetry}, {"&Ignore", mrIgnore}, {"&All", mrAll},
  };
  buttonKind_ = kind;
  // A custom button keeps the caption, result and flags it has, including those from an earlier
  // standard kind.
  if (kind == bkCustom) return;
  const Standard& s = kStandard[kind];
  SetCaption(s.caption);
  ModalResult = s.result;
  // Both flags are assigned each time, so going from bkOK to bkCancel clears Default as it sets
  // Cancel.
  Default = kind == bkOK || kind == bkYes;
  Cancel = kind == bkCancel || kind == bkNo;
}

bool TBitBtn::Click() {
  // TButton::Click returns true for a disabled button too, so without this test a disabled bkClose
  // button would still close the form.
  if (!Enabled()) return true;
  TButton::Click();
  if (buttonKind_ == bkClose)
    if (TForm* form = OwningForm()) form->Close();
  return true;
}

void TBitBtn::DumpContent(JsonWriter& w) const {
  TButton::DumpContent(w);
  // Indexed by TBitBtnKind as well; a new kind needs its name at the same position here.
  static const char* const kNames[] = {"bkCustom", "bkOK",     "bkCancel", "bkHelp",
                                       "bkYes",    "bkNo",     "bkClose",  "bkAbort",
                                       "bkRetry",  "bkIgnore", "bkAll"};
  w.Field("buttonKind", kNames[buttonKind_]);
  w.Key("glyph");
  WritePictureJson(w, Glyph);
  w.Field("numGlyphs", NumGlyphs);
}

// ---------------------------------------------------------------------------------------------
// TGroupBox

void TGroupBox::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

void TGroupBox::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("caption", caption_);
}

// ---------------------------------------------------------------------------------------------
// TRadioButton

void TRadioButton::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

void TRadioButton::SetChecked(bool v) {
  if (checked_ == v) return;
  checked_ = v;
  Changed();
  // Unchecking stops here, which ends the recursion from the loop below after one level. It also
  // means that a group can be left with no button checked.
  if (!v) return;
  // The others of its group: the same parent, or the form itself for buttons without one.
  std::vector<TControl*> group;
  if (Parent()) {
    group = Parent()->Children();
  } else if (TForm* form = OwningForm()) {
    for (TControl* c : form->Controls())
      if (!c->Parent()) group.push_back(c);
  }
  // Other kinds of control may share the parent, so the cast picks out the radio buttons. This
  // button is already checked and reported by the time the others are cleared.
  for (TControl* c : group)
    if (auto* other = dynamic_cast<TRadioButton*>(c); other && other != this)
      other->SetChecked(false);
}

bool TRadioButton::Click() {
  if (!Enabled()) return true;
  SetChecked(true);
  // Runs even when the button was already checked and SetChecked had nothing to do.
  if (OnClick) OnClick(this);
  return true;
}

void TRadioButton::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("caption", caption_);
  w.Field("checked", checked_);
}

// ---------------------------------------------------------------------------------------------
// TScrollBar

void TScrollBar::SetParams(int position, int min, int max) {
  // The range is put in order first because std::clamp needs min <= max: position 5 with min 10
  // and max 3 gives max 10 and position 10.
  max = std::max(min, max);
  position = std::clamp(position, min, max);
  if (position == position_ && min == min_ && max == max_) return;
  // Noted before the fields are overwritten. A new range alone calls Changed but not OnChange,
  // unless it pushes the position: SetMax(50) at position 80 moves it to 50 and runs both.
  const bool moved = position != position_;
  position_ = position;
  min_ = min;
  max_ = max;
  Changed();
  if (moved && OnChange) OnChange(this);
}

void TScrollBar::DoScroll(TScrollCode code, int trackPos) {
  // Long arithmetic: a step added to a position near the integer limits must not overflow.
  long long next = position_;
  switch (code) {
    case scLineUp:
      next -= SmallChange;
      break;
    case scLineDown:
      next += SmallChange;
      break;
    case scPageUp:
      next -= LargeChange;
      break;
    case scPageDown:
      next += LargeChange;
      break;
    case scPosition:
    case scTrack:
      next = trackPos;
      break;
    case scTop:
      next = min_;
      break;
    case scBottom:
      next = max_;
      break;
    case scEndScroll:
      break;
  }
  // Clamping before the cast makes the value fit an int: position 95 plus a LargeChange of 10 is
  // 105, which becomes 100 when max is 100.
  int scrollPos = int(std::clamp<long long>(next, min_, max_));
  // The handler runs before the bar moves, so during a drag it still sees the old Position.
  if (OnScroll) OnScroll(this, code, scrollPos);
  // The handler's value is clamped again here, against the range as it stands after the handler.
  // If the position stays the same, OnChange does not run.
  SetPosition(scrollPos);
}

bool TScrollBar::Scroll(int position) {
  if (!Enabled()) return true;
  // The tracking step already moves the bar, so scPosition brings a second OnChange only if a
  // handler interferes; OnScroll hears all three steps.
  DoScroll(scTrack, position);
  DoScroll(scPosition, position);
  DoScroll(scEndScroll);
  return true;
}

void TScrollBar::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("position", position_);
  w.Field("min", min_);
  w.Field("max", max_);
}

void TScrollBar::DumpContent(JsonWriter& w) const {
  TWinControl::DumpContent(w);
  w.Field("scrollKind", ScrollKind == sbHorizontal ? "sbHorizontal" : "sbVertical");
  w.Field("smallChange", SmallChange);
  w.Field("largeChange", LargeChange);
}

// ---------------------------------------------------------------------------------------------
// TListBox

void TListBox::AddItem(const std::string& text) {
  items_.push_back(text);
  InvalidateArea();
}

void TListBox::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  InvalidateArea();
  // With entry 3 highlighted, deleting entry 1 makes the index 2, which is the same entry. The
  // entry is already erased, so SetItemIndex checks against the new count, and the lowered index
  // still fits. OnClick does not run.
  if (index == itemIndex_)
    SetItemIndex(-1);
  else if (index < itemIndex_)
    SetItemIndex(itemIndex_ - 1);
}

void TListBox::ClearItems() {
  items_.clear();
  InvalidateArea();
  SetItemIndex(-1);
}

void TListBox::SetItemIndex(int index) {
  // Folded to -1 before the comparison, so a bad index on a list without a highlight changes
  // nothing.
  if (index < 0 || index >= Count()) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  Changed();
}

bool TListBox::SelectItem(int index) {
  // The range comes before Enabled: a bad index is false even on a disabled box. Choosing the
  // entry already highlighted still runs OnClick.
  if (index < 0 || index >= Count()) return false;
  if (!Enabled()) return true;
  SetItemIndex(index);
  if (OnClick) OnClick(this);
  return true;
}

void TListBox::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
  w.Field("itemIndex", itemIndex_);
}

void TListBox::DumpContent(JsonWriter& w) const {
  TWinControl::DumpContent(w);
  w.Key("items").BeginArray();
  for (const auto& item : items_) w.String(item);
  w.EndArray();
}

// ---------------------------------------------------------------------------------------------
// TMemo

void TMemo::SetLines(std::vector<std::string> lines) {
  if (lines == lines_) return;
  lines_ = std::move(lines);
  InvalidateArea();
  if (OnChange) OnChange(this);
}

void TMemo::AddLine(const std::string& line) {
  // Works on a copy so that SetLines can compare old with new; the added line always makes them
  // differ, so each call runs OnChange once and copies the whole text.
  std::vector<std::string> lines = lines_;
  lines.push_back(line);
  SetLines(std::move(lines));
}

std::string TMemo::Text() const {
  std::string text;
  // The last line gets its CR LF too, so a final empty line survives the way back through SetText:
  // "a" and "" give "a\r\n\r\n", which splits into the same two lines.
  for (const auto& line : lines_) text.append(line).append("\r\n");
  return text;
}

void TMemo::SetText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    // Drops one CR before the break, or at the very end of the text; a CR elsewhere stays in its
    // line. The `stop > start` test keeps an empty first line from reading before the text.
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    // Steps past the line feed; after a last line without one, start is beyond the size and the
    // loop ends. "a\r\nb" gives "a" and "b", and empty text gives no lines.
    start = end + 1;
  }
  SetLines(std::move(lines));
}

bool TMemo::Type(const std::string& text) {
  // Read-only is tested first, so such a memo refuses with false even when it is disabled.
  if (ReadOnly) return false;
  if (!Enabled()) return true;
  SetText(text);
  return true;
}

void TMemo::DumpContent(JsonWriter& w) const {
  TWinControl::DumpContent(w);
  w.Key("lines").BeginArray();
  for (const auto& line : lines_) w.String(line);
  w.EndArray();
}
