// The form library's standard controls as models: labels, buttons, group boxes, radio buttons,
// scroll bars, list boxes, memos. Their whole state lives here; a desktop peer mirrors it and
// raises the events below (Click, DoScroll, SelectItem, SetText) for a person's actions.
// Like every control of this library they are created hidden: the form's design code shows
// them. Changes of caption, checked, enabled, position, range and highlight are traced as
// "control" records; list items and memo lines are shown by dumps only.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/controls.h"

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

// A push button. Clicking it (enabled) sets its form's ModalResult when its own is not mrNone,
// then runs OnClick. Default and Cancel make it take Enter and Escape (TForm::DialogKey).
class TButton : public TWinControl {
 public:
  TButton(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  bool Default = false;
  bool Cancel = false;
  int ModalResult = 0;
  TNotifyEvent OnClick;

  bool Click() override;
  bool TakesDialogKey(WPARAM vk) const override;
  // Space and Enter press it.
  bool TakesKey(WPARAM vk) const override;
  void KeyDown(WPARAM vk) override;
  const char* Kind() const override { return "TButton"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  std::string caption_;
};

enum TBitBtnKind {
  bkCustom,
  bkOK,
  bkCancel,
  bkHelp,
  bkYes,
  bkNo,
  bkClose,
  bkAbort,
  bkRetry,
  bkIgnore,
  bkAll
};

// A button with a picture (Glyph, NumGlyphs images side by side: normal, disabled, ...).
// A standard kind brings its caption, modal result and Default/Cancel flag; bkClose closes
// the form when clicked.
class TBitBtn : public TButton {
 public:
  TBitBtn(TComponent* owner, std::string name) : TButton(owner, std::move(name)) {}
  TBitBtnKind ButtonKind() const { return buttonKind_; }
  void SetButtonKind(TBitBtnKind kind);
  TPicture Glyph;
  int NumGlyphs = 1;

  bool Click() override;
  const char* Kind() const override { return "TBitBtn"; }

 protected:
  void DumpContent(platform::JsonWriter& w) const override;

 private:
  TBitBtnKind buttonKind_ = bkCustom;
};

class TGroupBox : public TWinControl {
 public:
  TGroupBox(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {
    TabStop = false;
  }
  bool Focusable() const override { return false; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  const char* Kind() const override { return "TGroupBox"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  std::string caption_;
};

// Radio buttons with the same parent form one group: checking one unchecks the others.
// A click (enabled) checks it and runs OnClick; setting Checked in code runs no handler.
class TRadioButton : public TWinControl {
 public:
  TRadioButton(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  TNotifyEvent OnClick;

  bool Click() override;
  // Space checks it; the arrows check the next (Right, Down) or previous (Left, Up) button of
  // its group that can take the focus, which takes it.
  bool TakesKey(WPARAM vk) const override;
  void KeyDown(WPARAM vk) override;
  // The buttons of its group (the same parent), in tab order.
  std::vector<TRadioButton*> Group() const;
  const char* Kind() const override { return "TRadioButton"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;

 private:
  std::string caption_;
  bool checked_ = false;
};

enum TScrollBarKind { sbHorizontal, sbVertical };
// What a scroll notification reports: arrows, clicks beside the thumb, the thumb dragged
// (scTrack while moving, scPosition where it was let go), the ends, and the end of scrolling.
enum TScrollCode {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};
// `scrollPos` is where the bar is about to move; the handler may change it.
using TScrollEvent = std::function<void(TComponent* sender, TScrollCode code, int& scrollPos)>;

// Min <= Position <= Max always holds: a position outside the range moves to the nearer end,
// and a range given the wrong way round is closed up (Max never falls below Min).
class TScrollBar : public TWinControl {
 public:
  TScrollBar(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {}
  TScrollBarKind ScrollKind = sbHorizontal;
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int v) { SetParams(position_, v, std::max(v, max_)); }
  void SetMax(int v) { SetParams(position_, min_, v); }
  void SetPosition(int v) { SetParams(v, min_, max_); }
  void SetParams(int position, int min, int max);
  int SmallChange = 1;
  int LargeChange = 1;
  TScrollEvent OnScroll;
  // Runs whenever Position changes.
  TNotifyEvent OnChange;

  // One scroll notification from a person: works out the new position from the code (and
  // `trackPos` for scTrack/scPosition), lets OnScroll see and change it, then moves there.
  void DoScroll(TScrollCode code, int trackPos = 0);
  // The thumb dragged to `position` and let go: scTrack, scPosition, scEndScroll.
  bool Scroll(int position) override;
  // Left and Up step back, Right and Down forward, Page Up and Page Down by a page, Home and
  // End to the ends; each key is one notification and then the end of the scroll.
  bool TakesKey(WPARAM vk) const override;
  void KeyDown(WPARAM vk) override;
  const char* Kind() const override { return "TScrollBar"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;
  void DumpContent(platform::JsonWriter& w) const override;

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

class TListBox : public TWinControl {
 public:
  TListBox(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {}
  const std::vector<std::string>& Items() const { return items_; }
  int Count() const { return int(items_.size()); }
  void AddItem(const std::string& text);
  // Removes entry `index` (nothing when out of range); the highlight on it goes, one below it
  // moves up with its entry.
  void DeleteItem(int index);
  void ClearItems();
  // -1 for none; anything out of range highlights nothing.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  // A person highlights entry `index`: SetItemIndex, then OnClick. False when out of range.
  bool SelectItem(int index);
  TNotifyEvent OnClick;

  bool Select(int index) override { return SelectItem(index); }
  // Up and Down move the highlight by one entry, Home and End to the first and the last,
  // Page Up and Page Down by the entries the box shows; a person's choice each time.
  bool TakesKey(WPARAM vk) const override;
  void KeyDown(WPARAM vk) override;
  int ItemHeight = 13;
  const char* Kind() const override { return "TListBox"; }

 protected:
  void DumpProperties(platform::JsonWriter& w) const override;
  void DumpContent(platform::JsonWriter& w) const override;

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line text box. Lines are the text's lines as typed (a line that wraps on the screen
// is still one line here).
class TMemo : public TWinControl {
 public:
  TMemo(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {}
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetLines(std::vector<std::string> lines);
  void AddLine(const std::string& line);
  // The whole text, lines joined by CR LF.
  std::string Text() const;
  // Replaces the whole text: "\n" or "\r\n" separate lines, a final line break adds no line.
  // Runs OnChange when the lines change.
  void SetText(const std::string& text);
  bool ReadOnly = false;
  bool WordWrap = true;
  TScrollStyle ScrollBars = ssNone;
  TColor Color = clWhite;
  TNotifyEvent OnChange;

  // A person types the whole text (not into a read-only memo).
  bool Type(const std::string& text) override;
  // Its editor takes the typing, Enter and the caret keys; Tab moves on.
  bool EditsText() const override { return true; }
  const char* Kind() const override { return "TMemo"; }

 protected:
  void DumpContent(platform::JsonWriter& w) const override;

 private:
  std::vector<std::string> lines_;
};
