/*
 * Checks the application's message loop in virtual time, so the expected tick times are exact
 * numbers. The form's timer handler writes down the clock at each tick and then runs whatever a
 * test put into onTick; the tests either compare those times or watch messages through
 * Application->OnMessage. The machine has to exist before the form, which is why MakeForm calls
 * M() first. The table at the end needs no loop: it checks how the program's first argument picks
 * a run mode.
 */
#include <vector>

#include "display/entry.h"
#include "fresh_machine.h"
#include "platform/forms/forms.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/ports.h"

namespace {

class TestForm : public TForm {
 public:
  explicit TestForm(TComponent* owner) : TForm(owner, "TestForm", "TTestForm") {
    Timer = new TTimer(this, "Timer");
    Timer->SetEnabled(false);
    Timer->SetInterval(100);
    Timer->OnTimer = [this](TComponent*) {
      // The time is stored before onTick runs, so ticks.size() inside onTick already counts the
      // current tick.
      ticks.push_back(platform::CurrentRun().Clock().NowMs());
      if (onTick) onTick();
    };
  }
  TTimer* Timer;
  std::vector<std::int64_t> ticks;
  std::function<void()> onTick;
};

class MessageLoop : public FreshMachine {
 protected:
  TestForm* MakeForm() {
    M();
    return Application->CreateForm<TestForm>();
  }
  // Runs the loop until virtual time passes `ms`.
  void RunUntil(std::int64_t ms) {
    // The clock is looked at before each message, so the loop stops as soon as a wait has carried
    // it to `ms`, even if the tick due then is still undelivered.
    while (platform::CurrentRun().Clock().NowMs() < ms && !Application->Terminated())
      Application->HandleMessage();
  }
};

TEST_F(MessageLoop, TimersTickEveryIntervalAndRestartWhenChanged) {
  TestForm* f = MakeForm();
  f->Timer->SetEnabled(true);
  f->onTick = [f] {
    if (f->ticks.size() == 2) f->Timer->SetInterval(250);  // counts down afresh from now
  };
  // Ticks at 100 and 200, then 200 + 250 = 450, 700 and 950. The wait after that ends past 1000,
  // which ends the loop.
  RunUntil(1000);
  EXPECT_EQ(f->ticks, (std::vector<std::int64_t>{100, 200, 450, 700, 950}));
}

TEST_F(MessageLoop, ALongTickDelaysTheNextAndQueuesNoSecond) {
  TestForm* f = MakeForm();
  f->Timer->SetEnabled(true);
  f->onTick = [f] {
    // 130 canvas draws of 2 ms: the tick at 100 ends at 360, past two due times.
    if (f->ticks.size() == 1)
      for (int i = 0; i < 130; ++i) platform::CurrentRun().Windows().CanvasDrawn(*f);
  };
  // The due times 200 and 300 pass during the long tick and yield a single tick at 360; the next
  // is back on the old grid at 400. The limit is 701 because with 700 the loop would end before
  // delivering that tick.
  RunUntil(701);
  EXPECT_EQ(f->ticks, (std::vector<std::int64_t>{100, 360, 400, 500, 600, 700}));
}

TEST_F(MessageLoop, TheHookSeesEveryMessageBeforeItIsDispatched) {
  TestForm* f = MakeForm();
  std::vector<UINT> seen;
  Application->OnMessage = [&](MSG& msg, bool& handled) {
    seen.push_back(msg.message);
    handled = msg.message == WM_KEYDOWN;  // a handled message is not dispatched
  };
  bool clicked = false;
  Application->PostMessage(f->Handle(), WM_KEYDOWN, 65, 0);
  Application->PostCallback(f->Handle(), [&] { clicked = true; });
  Application->PostMessage(f->Handle(), WM_CLOSE, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(seen.size(), 3u);
  // seen[1] belongs to the posted callback, which passes the hook like the others; its number is
  // left open.
  EXPECT_EQ(seen[0], WM_KEYDOWN);
  EXPECT_EQ(seen[2], WM_CLOSE);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(Application->Terminated());  // the main form closed
}

TEST_F(MessageLoop, QueuedMessagesComeBeforeADueTimer) {
  TestForm* f = MakeForm();
  f->Timer->SetEnabled(true);
  std::vector<UINT> order;
  Application->OnMessage = [&](MSG& msg, bool&) { order.push_back(msg.message); };
  Application->HandleMessage();  // nothing waits: the clock moves to the timer's due time
  ASSERT_EQ(platform::CurrentRun().Clock().NowMs(), 100);
  ASSERT_TRUE(order.empty());
  // The timer is already due here, yet the message posted after it goes first.
  Application->PostMessage(f->Handle(), WM_MOUSEMOVE, 0, 0);
  Application->HandleMessage();
  Application->HandleMessage();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], WM_MOUSEMOVE);
  EXPECT_EQ(order[1], WM_TIMER);
}

// "/S" must stand alone, in either case, while C and A are decided by the letter and ignore what
// follows.
TEST(RunModeTable, FirstArgumentChoosesTheMode) {
  struct Case {
    const char* arg;
    std::optional<RunMode> mode;
  } cases[] = {
      {"/S", RunMode::Show},
      {"/s", RunMode::Show},
      {"/S:123", std::nullopt},
      {"/S123", std::nullopt},
      {"-S", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/P", std::nullopt},
      {"/p:123", std::nullopt},
      {"/x", std::nullopt},
      {"/c", RunMode::Configure},
      {"/C:123", RunMode::Configure},
      {"/Cx", RunMode::Configure},
      {"/a", RunMode::ChangePassword},
      {"/A:123", RunMode::ChangePassword},
  };
  for (const auto& k : cases) EXPECT_EQ(ChooseRunMode(k.arg), k.mode) << k.arg;
}

}  // namespace
