/*
 * Drives the standard controls of the forms library from code and checks their state, their events
 * and how they depend on each other. One form holds a sample of the controls, and the fixture
 * creates a new one for each test that needs it. The modal tests queue callbacks first, because
 * showing a modal form blocks until it closes and the callbacks run inside its loop. The scripted
 * test at the end reaches the same controls through a timed script and reads the errors back from
 * the trace file.
 */
#include "platform/forms/stdctrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/base/files.h"
#include "platform/base/trace.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/filedialogs.h"
#include "platform/forms/ports.h"

namespace {

using Strings = std::vector<std::string>;

// A form with two radio groups (a panel and a group box), radios on the form itself, and one
// control of every other kind.
class ControlsForm : public TForm {
 public:
  explicit ControlsForm(TComponent* owner) : TForm(owner, "ControlsForm", "TControlsForm") {
    SetBounds(0, 0, 400, 300);
    panel = new TPanel(this, "panel");
    panel->SetBounds(10, 20, 100, 100);
    box = new TGroupBox(this, "box");
    box->SetBounds(200, 20, 100, 100);
    for (int i = 0; i < 3; ++i) {
      // The names carry the group and the index (p0, b1, f2), so a list of names alone tells which
      // group a choice or a click belongs to.
      inPanel.push_back(Radio("p" + std::to_string(i), panel));
      inBox.push_back(Radio("b" + std::to_string(i), box));
      onForm.push_back(Radio("f" + std::to_string(i), nullptr));
    }
    bar = new TScrollBar(this, "bar");
    bar->SetParent(box);
    // The order is position, minimum, maximum: the bar starts at 25, its lowest value.
    bar->SetParams(25, 25, 1000);
    list = new TListBox(this, "list");
    memo = new TMemo(this, "memo");
    ok = new TButton(this, "ok");
    ok->Default = true;
    cancel = new TButton(this, "cancel");
    cancel->Cancel = true;
    // Comes last so that it reaches the controls created above. A control that a test adds later
    // has to be shown by that test.
    for (TControl* c : Controls()) c->SetVisible(true);
  }
  // A null parent leaves the button directly on the form, which is a radio group of its own. The
  // handler captures the name by value because the caller passes a temporary string that is gone
  // by the time a click arrives.
  TRadioButton* Radio(const std::string& name, TControl* parent) {
    auto* r = new TRadioButton(this, name);
    r->SetParent(parent);
    r->OnClick = [this, name](TComponent*) { clicks.push_back(name); };
    return r;
  }
  // Sorted by name, so the comparisons in the tests do not depend on the order in which the form
  // lists its controls.
  Strings Checked() const {
    Strings out;
    for (TControl* c : Controls())
      if (auto* r = dynamic_cast<TRadioButton*>(c); r && r->Checked()) out.push_back(r->Name());
    std::sort(out.begin(), out.end());
    return out;
  }
  TPanel* panel;
  TGroupBox* box;
  std::vector<TRadioButton*> inPanel, inBox, onForm;
  TScrollBar* bar;
  TListBox* list;
  TMemo* memo;
  TButton* ok;
  TButton* cancel;
  Strings clicks;
};

class StdControls : public FreshMachine {
 protected:
  ControlsForm* MakeForm() {
    M();
    return Application->CreateForm<ControlsForm>();
  }
};

TEST_F(StdControls, EachParentIsItsOwnRadioGroup) {
  ControlsForm* f = MakeForm();
  f->inPanel[0]->SetChecked(true);
  f->inBox[1]->SetChecked(true);
  f->onForm[2]->SetChecked(true);
  EXPECT_EQ(f->Checked(), (Strings{"b1", "f2", "p0"}));
  // A click checks the button, clears the others of the same parent and runs OnClick. So p2
  // replaces p0 and f0 replaces f2, while b1 in the group box is untouched.
  f->inPanel[2]->Click();
  f->onForm[0]->Click();
  EXPECT_EQ(f->Checked(), (Strings{"b1", "f0", "p2"}));
  EXPECT_EQ(f->clicks, (Strings{"p2", "f0"}));  // setting Checked in code runs no handler

  // A disabled radio button takes no click; its group keeps its choice.
  f->inBox[2]->SetEnabled(false);
  f->inBox[2]->Click();
  EXPECT_EQ(f->Checked(), (Strings{"b1", "f0", "p2"}));
  EXPECT_EQ(f->clicks.size(), 2u);

  // Moving a radio button to another parent moves it to that group.
  f->inBox[0]->SetParent(f->panel);
  f->inBox[0]->SetChecked(true);
  EXPECT_EQ(f->Checked(), (Strings{"b0", "b1", "f0"}));
}

TEST_F(StdControls, ParentsNestPositionsAndVisibility) {
  ControlsForm* f = MakeForm();
  // The bar's own place is relative to the group box at 200, 20, so on the form it is at 205, 27.
  f->bar->SetBounds(5, 7, 68, 13);
  EXPECT_EQ(f->bar->FormLeft(), 205);
  EXPECT_EQ(f->bar->FormTop(), 27);
  EXPECT_TRUE(f->bar->Showing());
  f->box->Hide();
  // Visible is the control's own flag, while Showing also asks the parents. Hiding the box changes
  // the second and not the first, which is why the bar shows again once the box is deleted.
  EXPECT_TRUE(f->bar->Visible());
  EXPECT_FALSE(f->bar->Showing());
  // A container that goes first leaves its children without a parent, not with a dangling one.
  delete f->box;
  EXPECT_EQ(f->bar->Parent(), nullptr);
  EXPECT_TRUE(f->bar->Showing());
  EXPECT_EQ(f->bar->FormLeft(), 5);
}

TEST_F(StdControls, ScrollBarKeepsItsPositionInsideItsRange) {
  ControlsForm* f = MakeForm();
  TScrollBar* bar = f->bar;
  int changes = 0;
  bar->OnChange = [&](TComponent*) { ++changes; };
  struct Case {
    const char* what;
    std::function<void()> act;
    int position, min, max;
  };
  // Each case starts from the state the one before left, so their order matters. A limit that
  // crosses the other one is resolved in favour of the minimum: SetMax(10) with a minimum of 25
  // gives 25, and SetMin(40) lifts the maximum to 40. The position is then clamped into the
  // result.
  const Case cases[] = {
      {"above the range", [&] { bar->SetPosition(3000); }, 1000, 25, 1000},
      {"maximum below the position", [&] { bar->SetMax(768); }, 768, 25, 768},
      {"below the range", [&] { bar->SetPosition(-5); }, 25, 25, 768},
      {"maximum below the minimum", [&] { bar->SetMax(10); }, 25, 25, 25},
      {"minimum above the maximum", [&] { bar->SetMin(40); }, 40, 40, 40},
      {"params the wrong way round", [&] { bar->SetParams(50, 30, 20); }, 30, 30, 30},
  };
  int expectedChanges = 0;
  int before = bar->Position();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(bar->Position(), c.position);
    EXPECT_EQ(bar->Min(), c.min);
    EXPECT_EQ(bar->Max(), c.max);
    // Setting the maximum to 10 leaves the position at 25, so that case must not raise the count,
    // while the other five must.
    if (bar->Position() != before) ++expectedChanges;
    before = bar->Position();
    EXPECT_EQ(changes, expectedChanges);  // OnChange exactly when the position moved
  }
}

TEST_F(StdControls, ScrollNotificationsComeBeforeTheBarMoves) {
  ControlsForm* f = MakeForm();
  TScrollBar* bar = f->bar;
  bar->SetParams(25, 25, 1024);
  bar->SmallChange = 1;
  bar->LargeChange = 10;
  struct Seen {
    TScrollCode code;
    int scrollPos;
    int positionThen;
  };
  std::vector<Seen> seen;
  // The bar's position is recorded together with the target, since the difference between them at
  // the time of the call is what shows when the move happens.
  bar->OnScroll = [&](TComponent*, TScrollCode code, int& pos) {
    seen.push_back({code, pos, bar->Position()});
  };
  // A drag past the end: the notifications carry the clamped target; the handler still sees
  // the old position while tracking, and the final one at the end.
  ASSERT_TRUE(bar->Scroll(5000));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].code, scTrack);
  EXPECT_EQ(seen[0].scrollPos, 1024);
  EXPECT_EQ(seen[0].positionThen, 25);
  EXPECT_EQ(seen[1].code, scPosition);
  EXPECT_EQ(seen[2].code, scEndScroll);
  EXPECT_EQ(seen[2].positionThen, 1024);
  EXPECT_EQ(bar->Position(), 1024);

  // Arrows and page clicks step and stop at the ends; the handler may change the target.
  bar->DoScroll(scLineDown);
  EXPECT_EQ(bar->Position(), 1024);
  bar->DoScroll(scPageUp);
  EXPECT_EQ(bar->Position(), 1014);
  bar->DoScroll(scLineUp);
  EXPECT_EQ(bar->Position(), 1013);
  bar->DoScroll(scTop);
  EXPECT_EQ(bar->Position(), 25);
  // The target is passed by reference, so the handler can replace it: scBottom asks for 1024 and
  // the bar ends at 500.
  bar->OnScroll = [](TComponent*, TScrollCode, int& pos) { pos = 500; };
  bar->DoScroll(scBottom);
  EXPECT_EQ(bar->Position(), 500);
  bar->SetPosition(1024);
  bar->SmallChange = 0x7fffffff;
  // The handler has to go first, or it would send the bar to 500 again and hide the result of the
  // step. 1024 plus 0x7fffffff does not fit in a 32-bit int, so the sum must be limited before it
  // can wrap to a negative number.
  bar->OnScroll = nullptr;
  bar->DoScroll(scLineDown);  // no overflow past the integer limit
  EXPECT_EQ(bar->Position(), 1024);
}

TEST_F(StdControls, ListBoxHighlightFollowsItsEntries) {
  ControlsForm* f = MakeForm();
  TListBox* list = f->list;
  for (const char* s : {"a", "b", "c", "d"}) list->AddItem(s);
  EXPECT_EQ(list->ItemIndex(), -1);
  list->SetItemIndex(2);
  list->DeleteItem(0);  // above the highlight: it moves up with its entry
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Items()[size_t(list->ItemIndex())], "c");
  list->DeleteItem(1);  // the highlighted one: nothing is highlighted
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->Items(), (Strings{"b", "d"}));
  // Indexes outside the list are harmless: nothing is deleted and nothing becomes highlighted. The
  // two entries are still there, as SelectItem(1) shows below.
  list->DeleteItem(7);
  list->SetItemIndex(5);
  EXPECT_EQ(list->ItemIndex(), -1);
  int clicks = 0;
  list->OnClick = [&](TComponent*) { ++clicks; };
  // SelectItem acts as the user and runs OnClick, but a refused index returns false without a
  // click, so one click is counted for two calls.
  EXPECT_FALSE(list->SelectItem(2));
  EXPECT_TRUE(list->SelectItem(1));
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  list->ClearItems();
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->Count(), 0);
}

TEST_F(StdControls, MemoTextAndLines) {
  ControlsForm* f = MakeForm();
  TMemo* memo = f->memo;
  struct Case {
    std::string text;
    Strings lines;
  };
  // A line break ends a line and does not start another, so "a\n\n" is two lines and "\n" is a
  // single empty one. Text after the last break still counts as a line, and both kinds of line
  // break are accepted.
  const Case cases[] = {
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"", {}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"\n\nb", {"", "", "b"}},
      {"trailing blank \n", {"trailing blank "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    memo->SetText(c.text);
    EXPECT_EQ(memo->Lines(), c.lines);
  }
  memo->SetLines({"x", "y"});
  // Each line gets CR LF, the last one too, so reading this text back gives the same two lines.
  EXPECT_EQ(memo->Text(), "x\r\ny\r\n");
  int changes = 0;
  memo->OnChange = [&](TComponent*) { ++changes; };
  // The comparison is by lines and not by raw text: "x\ny" differs from the stored "x\r\ny\r\n" in
  // its bytes but not in its lines. Type still returns true, because the memo accepted the input.
  EXPECT_TRUE(memo->Type("x\ny"));  // the same lines: no change
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(memo->Type("z"));
  EXPECT_EQ(changes, 1);
  memo->ReadOnly = true;
  EXPECT_FALSE(memo->Type("typed"));
  EXPECT_EQ(memo->Lines(), (Strings{"z"}));
}

TEST_F(StdControls, EnterAndEscapeClickTheDefaultAndCancelButtons) {
  ControlsForm* f = MakeForm();
  Strings pressed;
  f->ok->OnClick = [&](TComponent*) { pressed.push_back("ok"); };
  f->cancel->OnClick = [&](TComponent*) { pressed.push_back("cancel"); };
  // 0x0D is Enter, 0x1B is Escape and 0x41 is the letter A. The result tells whether a button took
  // the key, so a disabled default button or a hidden cancel button gives false and is not
  // clicked.
  EXPECT_TRUE(f->DialogKey(0x0D));
  EXPECT_TRUE(f->DialogKey(0x1B));
  EXPECT_FALSE(f->DialogKey(0x41));
  f->ok->SetEnabled(false);
  EXPECT_FALSE(f->DialogKey(0x0D));
  f->cancel->Hide();
  EXPECT_FALSE(f->DialogKey(0x1B));
  EXPECT_EQ(pressed, (Strings{"ok", "cancel"}));
}

TEST_F(StdControls, BitBtnKindsBringTheirStandardBehaviour) {
  ControlsForm* f = MakeForm();
  auto* ok = new TBitBtn(f, "okBtn");
  // Setting the kind fills in the caption, the modal result and the Default flag together, with no
  // further calls.
  ok->SetButtonKind(bkOK);
  EXPECT_EQ(ok->Caption(), "OK");
  EXPECT_EQ(ok->ModalResult, mrOk);
  EXPECT_TRUE(ok->Default);
  auto* close = new TBitBtn(f, "closeBtn");
  close->SetButtonKind(bkClose);
  close->Click();  // the main form closes: the program ends
  EXPECT_TRUE(Application->Terminated());
}

// A second form shown modally from the first.
class ModalForm : public TForm {
 public:
  explicit ModalForm(TComponent* owner) : TForm(owner, "ModalForm", "TModalForm") {
    SetBounds(0, 0, 200, 100);
    Position = poScreenCenter;
    done = new TButton(this, "done");
    done->ModalResult = mrOk;
    done->SetVisible(true);
    // Runs for each attempt to close, refused or not, so the counter shows how often the form was
    // asked. Setting caNone keeps the form open.
    OnClose = [this](TComponent*, TCloseAction& action) {
      ++closeQueries;
      if (refuse) action = TCloseAction::caNone;
    };
  }
  TButton* done;
  int closeQueries = 0;
  bool refuse = false;
};

TEST_F(StdControls, ShowModalRunsTheLoopUntilAResultAndHidesAgain) {
  ControlsForm* main = MakeForm();
  main->Show();
  auto* modal = Application->CreateForm<ModalForm>();
  ASSERT_FALSE(modal->Visible());

  // Close gives mrCancel; the form is centred on the 1024 x 768 screen while it shows.
  bool sawIt = false;
  // Posted before ShowModal, which does not return until the form closes. What is true only while
  // the form shows is gathered into a flag here and checked afterwards. Centred means (1024 - 200)
  // / 2 = 412 and (768 - 100) / 2 = 334.
  Application->PostCallback(main->Handle(), [&] {
    sawIt = modal->Visible() && modal->Modal() && Application->ActiveForm() == modal &&
            modal->Left() == 412 && modal->Top() == 334;
    modal->Close();
  });
  EXPECT_EQ(modal->ShowModal(), mrCancel);
  EXPECT_TRUE(sawIt);
  EXPECT_FALSE(modal->Visible());
  EXPECT_FALSE(modal->Modal());
  EXPECT_EQ(Application->ActiveForm(), main);

  // A button's modal result ends it; a refusing OnClose keeps it up until it agrees.
  modal->refuse = true;
  Application->PostCallback(main->Handle(), [&] { modal->done->Click(); });
  // The first click is refused, so the loop must still be running to reach this second callback.
  // It lifts the refusal and clicks again.
  Application->PostCallback(main->Handle(), [&] {
    modal->refuse = false;
    modal->done->Click();
  });
  EXPECT_EQ(modal->ShowModal(), mrOk);
  // One query from Close in the first round, one from the refused click and one from the click
  // that succeeded.
  EXPECT_EQ(modal->closeQueries, 3);
  EXPECT_FALSE(Application->Terminated());

  // The end of the program ends a modal showing too.
  Application->PostCallback(main->Handle(), [&] { main->Close(); });
  EXPECT_EQ(modal->ShowModal(), mrCancel);
  EXPECT_TRUE(Application->Terminated());
}

TEST(FileFilter, ReadsChoicesAndPatterns) {
  auto pictures = ParseFileFilter("jpeg (*.jpg)|*.jpg|bitmap (*.bmp)|*.bmp");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].description, "jpeg (*.jpg)");
  EXPECT_EQ(pictures[0].patterns, (Strings{"*.jpg"}));
  EXPECT_EQ(pictures[1].description, "bitmap (*.bmp)");
  EXPECT_EQ(pictures[1].patterns, (Strings{"*.bmp"}));
  // A semicolon separates patterns but is ordinary text in a description, so this is one choice
  // with two patterns.
  auto sounds = ParseFileFilter("wav (*.wav);midi (*.mid)|*.wav;*.mid");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].description, "wav (*.wav);midi (*.mid)");
  EXPECT_EQ(sounds[0].patterns, (Strings{"*.wav", "*.mid"}));
  // Odd filters: a description without patterns goes, blanks around patterns go.
  EXPECT_TRUE(ParseFileFilter("").empty());
  EXPECT_TRUE(ParseFileFilter("only a description").empty());
  // Splits into a with two real patterns, b with an empty pattern list and c with none at all, so
  // a alone is left. The blank entry between the two semicolons is dropped as well.
  auto odd = ParseFileFilter("a| *.a ; ;*.b |b||c");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].patterns, (Strings{"*.a", "*.b"}));
}

// The scripted person's actions on the controls, through the headless back end.
class ScriptedControls : public StdControls {
 protected:
  void StartWithScript(const std::string& script) {
    tracePath_ = platform::JoinPath(root_, "trace.jsonl");
    Reopen(tracePath_, script);
  }
  // Runs the loop until `done`; the script must keep something due until then.
  void RunUntil(const std::function<bool()>& done) {
    // The limit of 1000 messages keeps a condition that never comes true from hanging the test;
    // the checks after the loop then fail instead.
    for (int i = 0; i < 1000 && !done(); ++i) Application->HandleMessage();
  }
  Strings ScriptErrors() {
    // The trace is flushed first so that the errors reported so far are in the file before it is
    // read.
    Run().GetTrace().Flush();
    Strings errors;
    auto text = platform::ReadWholeFile(tracePath_);
    if (!text) return errors;
    size_t at = 0;
    while ((at = text->find("\"ev\":\"script\"", at)) != std::string::npos) {
      // 9 is the length of "error":" with its quotes, so `start` is the first character of the
      // message, which runs to the next quote. The search then goes on from there to the following
      // script record.
      size_t start = text->find("\"error\":\"", at) + 9;
      errors.push_back(text->substr(start, text->find('"', start) - start));
      at = start;
    }
    return errors;
  }
  std::string tracePath_;
};

TEST_F(ScriptedControls, ScrollSelectTypeAndClickReachTheControlsThatTakeThem) {
  // The doubled backslash puts a backslash and an n into the script, which the type action turns
  // into a line break, while the \t in C:\temp stays as written. The steps at 8 to 11 are meant to
  // fail, one for each error expected below. The dump at 50 keeps something due while the loop
  // waits for 12.
  StartWithScript(
      "answer file C:\\pics\\sea.jpg\n"
      "answer file cancel\n"
      "at 5 scroll bar 3000\n"
      "at 6 select list 1\n"
      "at 7 type memo first line\\nC:\\temp\n"
      "at 8 type list text\n"
      "at 9 select list 9\n"
      "at 10 scroll nothing 5\n"
      "at 11 click ok\n"
      "at 12 dump\n"
      "at 50 dump\n");
  ControlsForm* f = MakeForm();
  f->Show();
  f->list->AddItem("a");
  // The entries are added before the loop runs, so that select list 1 finds its second entry.
  f->list->AddItem("b");
  f->ok->SetEnabled(false);
  bool clicked = false;
  f->ok->OnClick = [&](TComponent*) { clicked = true; };
  RunUntil([&] { return platform::CurrentRun().Clock().NowMs() >= 12; });
  EXPECT_EQ(f->bar->Position(), 1000);
  EXPECT_EQ(f->list->ItemIndex(), 1);
  EXPECT_EQ(f->memo->Lines(), (Strings{"first line", "C:\\temp"}));
  EXPECT_FALSE(clicked);
  EXPECT_EQ(ScriptErrors(), (Strings{"cannot type list", "cannot select list 9",
                                     "no control nothing", "ok is disabled"}));

  // The file chooser takes the answers in order; cancel keeps the file name.
  auto* chooser = new TOpenPictureDialog(f, "chooser");
  // The two answer lines are used up one per Execute: the first gives a file and true, the second
  // cancels and gives false.
  EXPECT_TRUE(chooser->Execute());
  EXPECT_EQ(chooser->FileName, "C:\\pics\\sea.jpg");
  EXPECT_FALSE(chooser->Execute());
  EXPECT_EQ(chooser->FileName, "C:\\pics\\sea.jpg");
}

}  // namespace
