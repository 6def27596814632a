// The display window's input filter, driven through the message loop.
#include <new>

#include "display/form1.h"
#include "fresh_machine.h"
#include "platform/forms/registry.h"
#include "platform/run/run.h"

namespace {

// Presses a key in a display form whose password check is swapped for a stub, then looks at the
// state the form is left in. SetUp turns the password setting on and creates the form,
// UsePasswordCheck puts a stub among the exports of PASSWORD.CPL, and PressKey sends one key
// through the message loop. Both stubs count in verifyCalls, which outlives a fixture, so SetUp
// zeroes it.
int verifyCalls = 0;

BOOL VerifyThatRunsOutOfMemory(HWND) {
  ++verifyCalls;
  throw std::bad_alloc();
}

BOOL VerifyThatRefuses(HWND) {
  ++verifyCalls;
  return FALSE;
}

class InputFilter : public FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // No configuration file: the display says so once, then shows its message.
    Reopen("", std::string("answer message OK\n"));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Control Panel\\desktop", true));
    registry.WriteInteger("ScreenSaveUsePassword", 1);
    verifyCalls = 0;
    Application->Initialize();
    form_ = Application->CreateForm<TForm1>();
    Application->ShowMainForm = false;
  }
  void UsePasswordCheck(BOOL (*verify)(HWND)) {
    // The entry is overwritten, so a test may swap the check again midway.
    for (auto& library : Run().State().builtInLibraries)
      if (library.fileName == "PASSWORD.CPL")
        library.exports["VerifyScreenSavePwd"] = reinterpret_cast<FARPROC>(verify);
  }
  void PressKey() {
    Application->PostMessage(form_->Handle(), WM_KEYDOWN, 0x41, 1);
    Application->ProcessMessages();
  }
  TForm1* form_ = nullptr;
};

TEST_F(InputFilter, ACheckThatFailsLetsTheNextPressCheckAgain) {
  UsePasswordCheck(&VerifyThatRunsOutOfMemory);
  PressKey();
  EXPECT_EQ(verifyCalls, 1);
  EXPECT_FALSE(form_->State.InputCheckBusy);
  EXPECT_TRUE(form_->Visible()) << "a failed check is no password: the display goes on";
  EXPECT_EQ(Run().State().cursorCount, -1) << "the cursor is hidden again";
  EXPECT_TRUE(Run().State().modules.empty()) << "the library is freed";

  UsePasswordCheck(&VerifyThatRefuses);
  PressKey();
  // Going from 1 to 2 shows that the exception did not keep the next key from starting a check.
  EXPECT_EQ(verifyCalls, 2);
  EXPECT_TRUE(form_->Visible());
  EXPECT_EQ(Run().State().cursorCount, -1);
}

}  // namespace
