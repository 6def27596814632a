// The dialogs' keyboard: the focus and the tab order, the keys the focused control takes, and
// the form's Enter and Escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/stdctrls.h"

namespace {

using Strings = std::vector<std::string>;

// Laid out as a settings dialog is: a panel with a radio group, a group box with a radio group
// and a scroll bar, a memo, a list, and two buttons; the tab order is given for some.
class KeysForm : public TForm {
 public:
  explicit KeysForm(TComponent* owner) : TForm(owner, "KeysForm", "TKeysForm") {
    SetBounds(0, 0, 400, 300);
    ok = Button("ok", 5);
    ok->Default = true;
    panel = new TPanel(this, "panel");
    box = new TGroupBox(this, "box");
    for (int i = 0; i < 3; ++i) {
      inPanel.push_back(Radio("p" + std::to_string(i), panel));
      inBox.push_back(Radio("b" + std::to_string(i), box));
    }
    bar = new TScrollBar(this, "bar");
    bar->SetParent(box);
    bar->SetParams(25, 25, 1000);
    // The handler runs before the bar moves: what it shows is what a label would show.
    bar->OnScroll = [this](TComponent*, TScrollCode, int&) {
      shown = std::to_string(bar->Position());
    };
    memo = new TMemo(this, "memo");
    list = new TListBox(this, "list");
    list->SetBounds(0, 0, 100, 53);  // 4 entries of 13 pixels: a page is 3
    for (int i = 0; i < 10; ++i) list->AddItem("item" + std::to_string(i));
    cancel = Button("cancel", 6);
    cancel->Cancel = true;
    for (TControl* c : Controls()) c->SetVisible(true);
  }
  TButton* Button(const std::string& name, int tabOrder) {
    auto* b = new TButton(this, name);
    b->TabOrder = tabOrder;
    b->OnClick = [this, name](TComponent*) { clicks.push_back(name); };
    return b;
  }
  TRadioButton* Radio(const std::string& name, TControl* parent) {
    auto* r = new TRadioButton(this, name);
    r->SetParent(parent);
    r->OnClick = [this, name](TComponent*) { clicks.push_back(name); };
    return r;
  }
  std::string Focus() {
    TWinControl* f = FocusedControl();
    return f ? f->Name() : "(none)";
  }
  Strings Stops() const {
    Strings out;
    for (TWinControl* w : TabStops()) out.push_back(w->Name());
    return out;
  }
  TButton *ok, *cancel;
  TPanel* panel;
  TGroupBox* box;
  std::vector<TRadioButton*> inPanel, inBox;
  TScrollBar* bar;
  TMemo* memo;
  TListBox* list;
  Strings clicks;
  std::string shown;
};

class Keyboard : public FreshMachine {
 protected:
  KeysForm* MakeForm() {
    M();
    auto* f = Application->CreateForm<KeysForm>();
    f->Show();
    return f;
  }
  // Presses key `vk` on the form as the loop delivers it, Shift held when `shift`.
  void Press(KeysForm* f, WPARAM vk, bool shift = false) {
    if (shift) Application->PostMessage(f->Handle(), WM_KEYDOWN, VK_SHIFT, 1);
    Application->PostMessage(f->Handle(), WM_KEYDOWN, vk, 1);
    Application->PostMessage(f->Handle(), WM_KEYUP, vk, LPARAM(3) << 30);
    if (shift) Application->PostMessage(f->Handle(), WM_KEYUP, VK_SHIFT, LPARAM(3) << 30);
    Application->ProcessMessages();
  }
};

TEST_F(Keyboard, TabWalksTheStopsInTabOrderAndARadioGroupIsOneStop) {
  KeysForm* f = MakeForm();
  // Containers are no stops; a group without a checked button stands by its first one.
  EXPECT_EQ(f->Stops(), (Strings{"p0", "b0", "bar", "memo", "list", "ok", "cancel"}));
  f->inPanel[1]->SetChecked(true);
  f->inBox[0]->SetEnabled(false);
  f->inBox[2]->SetChecked(true);
  EXPECT_EQ(f->Stops(), (Strings{"p1", "b2", "bar", "memo", "list", "ok", "cancel"}));
  // A checked button that cannot take the focus gives the group's place to the first that can.
  f->inBox[2]->SetEnabled(false);
  EXPECT_EQ(f->Stops(), (Strings{"p1", "b1", "bar", "memo", "list", "ok", "cancel"}));
  // Whatever sits in a disabled or hidden container is out of the order.
  f->box->SetEnabled(false);
  f->panel->Hide();
  EXPECT_EQ(f->Stops(), (Strings{"memo", "list", "ok", "cancel"}));
  f->box->SetEnabled(true);
  f->panel->Show();

  // The first stop has the focus at the start; Tab goes forward, Shift+Tab back, both round.
  EXPECT_EQ(f->Focus(), "p1");
  Strings seen;
  for (int i = 0; i < 7; ++i) {
    Press(f, VK_TAB);
    seen.push_back(f->Focus());
  }
  EXPECT_EQ(seen, (Strings{"b1", "bar", "memo", "list", "ok", "cancel", "p1"}));
  Press(f, VK_TAB, /*shift=*/true);
  EXPECT_EQ(f->Focus(), "cancel");
  EXPECT_TRUE(f->clicks.empty());
  // A focused control that goes away hands the focus to the first stop.
  f->cancel->Hide();
  EXPECT_EQ(f->Focus(), "p1");
}

TEST_F(Keyboard, TheFocusedControlTakesItsKeys) {
  KeysForm* f = MakeForm();
  // Arrows check the next button of the group that can take the focus, round the end.
  f->inPanel[1]->SetEnabled(false);
  ASSERT_EQ(f->Focus(), "p0");
  Press(f, VK_DOWN);
  EXPECT_EQ(f->Focus(), "p2");
  EXPECT_TRUE(f->inPanel[2]->Checked());
  Press(f, VK_RIGHT);
  Press(f, VK_UP);
  EXPECT_EQ(f->Focus(), "p2");
  EXPECT_EQ(f->clicks, (Strings{"p2", "p0", "p2"}));
  // Space checks the focused button; Enter, which it does not take, presses the default one.
  f->clicks.clear();
  ASSERT_TRUE(f->SetFocusedControl(f->inBox[1]));
  Press(f, VK_SPACE);
  Press(f, VK_RETURN);
  Press(f, VK_ESCAPE);
  EXPECT_EQ(f->clicks, (Strings{"b1", "ok", "cancel"}));
  // A focused button takes Space and Enter itself; a held key presses once.
  f->clicks.clear();
  ASSERT_TRUE(f->SetFocusedControl(f->cancel));
  Press(f, VK_RETURN);
  Press(f, VK_SPACE);
  EXPECT_TRUE(f->KeyDown(VK_RETURN, /*repeat=*/true));
  EXPECT_EQ(f->clicks, (Strings{"cancel", "cancel"}));
}

TEST_F(Keyboard, ScrollBarKeysEndWhereTheHandlerShowsTheBar) {
  KeysForm* f = MakeForm();
  ASSERT_TRUE(f->SetFocusedControl(f->bar));
  struct Case {
    WPARAM vk;
    int position;
  };
  const Case cases[] = {{VK_RIGHT, 26},  {VK_DOWN, 27}, {VK_LEFT, 26}, {VK_END, 1000},
                        {VK_PRIOR, 999}, {VK_HOME, 25}, {VK_UP, 25},   {VK_NEXT, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    Press(f, c.vk);
    EXPECT_EQ(f->bar->Position(), c.position);
    EXPECT_EQ(f->shown, std::to_string(c.position));  // not one step behind
  }
}

TEST_F(Keyboard, ListKeysMoveTheHighlightAndTheMemoKeepsItsTyping) {
  KeysForm* f = MakeForm();
  int chosen = 0;
  f->list->OnClick = [&](TComponent*) { ++chosen; };
  f->list->SetItemIndex(0);
  ASSERT_TRUE(f->SetFocusedControl(f->list));
  const std::pair<WPARAM, int> moves[] = {{VK_DOWN, 1}, {VK_NEXT, 4},  {VK_END, 9},
                                          {VK_DOWN, 9}, {VK_PRIOR, 6}, {VK_HOME, 0}};
  for (auto [vk, index] : moves) {
    Press(f, vk);
    EXPECT_EQ(f->list->ItemIndex(), index) << vk;
  }
  EXPECT_EQ(chosen, 5);  // Down at the end chose nothing

  // In the memo, Enter, Space, letters and arrows are its editor's; Tab still moves on, and
  // Escape goes to the cancel button only where there is one.
  ASSERT_TRUE(f->SetFocusedControl(f->memo));
  for (WPARAM vk : {WPARAM(VK_RETURN), WPARAM(VK_SPACE), WPARAM('A'), WPARAM(VK_DOWN)})
    EXPECT_TRUE(f->KeyBelongsToTextField(vk)) << vk;
  EXPECT_FALSE(f->KeyBelongsToTextField(VK_TAB));
  EXPECT_FALSE(f->KeyBelongsToTextField(VK_ESCAPE));
  Press(f, VK_RETURN);
  EXPECT_TRUE(f->clicks.empty());
  f->cancel->SetEnabled(false);
  EXPECT_TRUE(f->KeyBelongsToTextField(VK_ESCAPE));
  Press(f, VK_TAB);
  EXPECT_EQ(f->Focus(), "list");
  EXPECT_FALSE(f->KeyBelongsToTextField('A'));
}

}  // namespace
