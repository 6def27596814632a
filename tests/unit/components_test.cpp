// A component goes with its owner, whatever kind of component the owner is, and one freed
// before its owner leaves no pointer to itself behind (run under AddressSanitizer and
// LeakSanitizer, a leak or a dangling owner fails the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace {

using Names = std::vector<std::string>;

// A component of kind `Base` that notes its name in `freed` when it is destroyed.
template <typename Base>
class Noted : public Base {
 public:
  Noted(TComponent* owner, std::string name, Names* freed)
      : Base(owner, std::move(name)), freed_(freed) {}
  ~Noted() override { freed_->push_back(this->Name()); }

 private:
  Names* freed_;
};

class Components : public FreshMachine {
 protected:
  // A form holding a panel that owns a label, which owns a timer.
  void Build() {
    form = std::make_unique<TForm>(nullptr, "Form", "TForm");
    form->SetBounds(0, 0, 200, 100);
    panel = new Noted<TPanel>(form.get(), "panel", &freed);
    panel->SetBounds(10, 10, 100, 50);
    label = new Noted<TLabel>(panel, "label", &freed);
    label->SetParent(panel);
    timer = new Noted<TTimer>(label, "timer", &freed);
    timer->OnTimer = [](TComponent*) {};
    timer->SetInterval(500);
  }
  static bool Holds(const TComponent* owner, const TComponent* c) {
    for (TComponent* owned : owner->Components())
      if (owned == c) return true;
    return false;
  }

  Names freed;
  std::unique_ptr<TForm> form;
  TPanel* panel = nullptr;
  TLabel* label = nullptr;
  TTimer* timer = nullptr;
};

TEST_F(Components, WhatAPanelOwnsGoesWithTheForm) {
  Build();
  ASSERT_TRUE(Holds(panel, label));
  ASSERT_TRUE(Holds(label, timer));
  ASSERT_NE(Application->NextTimerDueMs(), -1);
  form.reset();
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (Names{"label", "panel", "timer"}));
  EXPECT_EQ(Application->NextTimerDueMs(), -1) << "the timer of a freed component still runs";
}

TEST_F(Components, WhatAPanelOwnsGoesWithThePanel) {
  Build();
  delete panel;
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (Names{"label", "panel", "timer"}));
  EXPECT_FALSE(Holds(form.get(), panel));
  EXPECT_EQ(Application->NextTimerDueMs(), -1);
  // The form goes on without them and is freed later with nothing left of theirs.
  form->Paint();
  form.reset();
  EXPECT_EQ(freed.size(), 3u);
}

TEST_F(Components, AComponentFreedFirstLeavesItsOwner) {
  Build();
  delete label;
  EXPECT_EQ(freed, (Names{"label", "timer"}));
  EXPECT_FALSE(Holds(panel, label));
  EXPECT_TRUE(panel->Children().empty());
  form.reset();
  EXPECT_EQ(freed, (Names{"label", "timer", "panel"}));
}

TEST_F(Components, AFocusedControlOwnedByAPanelLeavesNoFocusBehind) {
  Build();
  form->SetVisible(true);
  panel->SetVisible(true);
  auto* button = new Noted<TButton>(panel, "button", &freed);
  button->SetParent(panel);
  button->SetBounds(5, 5, 40, 20);
  button->SetVisible(true);
  ASSERT_TRUE(form->SetFocusedControl(button));
  delete panel;
  EXPECT_EQ(freed.size(), 4u);
  EXPECT_EQ(form->FocusedControl(), nullptr);
}

TEST_F(Components, AnOwnerThatIsNoControlFreesWhatItOwns) {
  auto owner = std::make_unique<TComponent>(nullptr, "owner");
  new Noted<TLabel>(owner.get(), "label", &freed);
  new Noted<TComponent>(owner.get(), "plain", &freed);
  owner.reset();
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (Names{"label", "plain"}));
}

}  // namespace
