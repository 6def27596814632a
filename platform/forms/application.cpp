/*
 * Runs a single queue of messages for the whole process and routes each to its target by handle.
 * PeekMessage picks the next one: posted messages first, then repaints, then timers.
 * ProcessMessage offers it to the OnMessage hook, and Dispatch hands it to the target's WndProc or
 * runs the posted callback. Forms are owned by forms_, while formOrder_, shownOrder_ and targets_
 * hold plain pointers, so a target has to release its handle before it dies.
 */
#include "platform/forms/application.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/base/trace.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/ports.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

namespace {

TApplication theApplication;

std::int64_t Now() {
  return platform::CurrentRun().Clock().NowMs();
}

}  // namespace

TApplication* const Application = &theApplication;

TApplication::TApplication() = default;

// Emptying the list here runs the form destructors while the other members still exist. Left to
// member destruction, formOrder_ and shownOrder_, which are declared after forms_, would be gone
// first.
TApplication::~TApplication() {
  // Forms go before the handles they hold are meaningless.
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Initialize() {
  initialized_ = true;
  // Without a title of its own a program is known by its file's name, extension removed.
  if (Title.empty()) {
    std::string exe = ExeName();
    size_t sep = exe.find_last_of("\\:");
    std::string file = sep == std::string::npos ? exe : exe.substr(sep + 1);
    size_t dot = file.find_last_of('.');
    // "C:\apps\demo.exe" gives "demo"; a name whose only dot is its first character is kept whole.
    Title = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  }
}

int TApplication::ScreenWidth() const {
  return platform::CurrentRun().Windows().ScreenWidth();
}
int TApplication::ScreenHeight() const {
  return platform::CurrentRun().Windows().ScreenHeight();
}

std::string TApplication::ExeName() const {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink does not terminate the buffer, so the string is built from the returned length.
  return platform::CurrentRun().GetMachine().ToWindowsPath(std::string(buf, size_t(n)));
}

// The form is registered, and made the main form if it is the first, before FinishCreation runs,
// so code run from there can already find it through Application. An exception is shown to the
// user and the form stays registered.
void TApplication::Adopt(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  formOrder_.push_back(raw);
  if (!mainForm_) mainForm_ = raw;
  try {
    raw->FinishCreation();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

TForm* TApplication::FindForm(const std::string& name) const {
  for (TForm* f : formOrder_)
    if (f->Name() == name) return f;
  return nullptr;
}

TForm* TApplication::ActiveForm() const {
  // Hidden forms may still be in the list, so the walk goes from the last shown backwards until it
  // meets a visible one.
  for (auto it = shownOrder_.rbegin(); it != shownOrder_.rend(); ++it)
    if ((*it)->Visible()) return *it;
  return nullptr;
}

void TApplication::FormShown(TForm& form) {
  // Removing the form first keeps it in the list once; showing it again moves it to the end.
  shownOrder_.erase(std::remove(shownOrder_.begin(), shownOrder_.end(), &form), shownOrder_.end());
  shownOrder_.push_back(&form);
}

void TApplication::FormClosed(TForm& form) {
  shownOrder_.erase(std::remove(shownOrder_.begin(), shownOrder_.end(), &form), shownOrder_.end());
  if (&form == mainForm_) Terminate();
  // Messages still queued for the closed window go nowhere.
  for (auto& m : queue_)
    if (m.hwnd == form.Handle()) m.hwnd = 0;
}

HWND TApplication::AllocateHandle(TMessageTarget* target) {
  HWND h = nextHandle_;
  // Handles only count upwards and are not given out again after release, so a late message cannot
  // reach a newer target. 0 means no window.
  nextHandle_ += 2;
  targets_[h] = target;
  return h;
}

void TApplication::ReleaseHandle(HWND handle) {
  targets_.erase(handle);
  timers_.erase(handle);
  // The messages are blanked, not removed: they still pass through key tracking and the hook, and
  // a posted callback still gets its entry in callbacks_ erased.
  for (auto& m : queue_)
    if (m.hwnd == handle) m.hwnd = 0;
}

TMessageTarget* TApplication::TargetOf(HWND handle) const {
  auto it = targets_.find(handle);
  return it == targets_.end() ? nullptr : it->second;
}

void TApplication::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = DWORD(Now());
  queue_.push_back(m);
}

namespace {
constexpr UINT kCallbackMessage = 0x8001;  // in the application's private range
}

void TApplication::PostCallback(HWND hwnd, std::function<void()> callback) {
  // A message carries only plain values, so the function waits in callbacks_ under the number sent
  // as lParam.
  LPARAM id = nextCallback_++;
  callbacks_[id] = std::move(callback);
  PostMessage(hwnd, kCallbackMessage, 0, id);
}

void TApplication::StartTimer(HWND handle, unsigned intervalMs) {
  TimerState t;
  // At least 1, because PeekMessage divides by the interval.
  t.interval = std::max(1u, intervalMs);
  t.due = Now() + t.interval;
  timers_[handle] = t;
}

void TApplication::StopTimer(HWND handle) {
  timers_.erase(handle);
}

std::int64_t TApplication::NextTimerDue() const {
  std::int64_t next = -1;
  for (const auto& [h, t] : timers_)
    if (next < 0 || t.due < next) next = t.due;
  return next;
}

bool TApplication::PeekMessage(MSG& msg) {
  platform::CurrentRun().Events().PollEvents();
  while (!queue_.empty()) {
    msg = queue_.front();
    queue_.pop_front();
    return true;
  }
  // Windows with areas to repaint get WM_PAINT when nothing else waits, before timers.
  for (TForm* f : formOrder_) {
    if (f->Visible() && f->NeedsPaint()) {
      // This message is never queued: it is made anew on each call while NeedsPaint stays true, so
      // timers wait until the form has been painted.
      msg = MSG{};
      msg.hwnd = f->Handle();
      msg.message = WM_PAINT;
      msg.time = DWORD(Now());
      return true;
    }
  }
  // A timer message is made only when nothing else waits, and never more than one per timer:
  // the next one is due a whole interval later, missed periods are dropped.
  std::int64_t now = Now();
  HWND due = 0;
  std::int64_t dueAt = 0;
  for (const auto& [h, t] : timers_) {
    // The timer longest overdue wins; on a tie the lower handle does, as the map is ordered and
    // the comparison strict.
    if (t.due <= now && (due == 0 || t.due < dueAt)) {
      due = h;
      dueAt = t.due;
    }
  }
  if (due == 0) return false;
  TimerState& t = timers_[due];
  t.due += t.interval;
  // Keeps the timer on its original beat. Due at 100 with interval 50 and now 270: the line above
  // gives 150, then (120 / 50 + 1) * 50 = 150 is added, so the next tick is due at 300.
  if (t.due <= now) t.due += ((now - t.due) / t.interval + 1) * t.interval;
  msg = MSG{};
  msg.hwnd = due;
  msg.message = WM_TIMER;
  msg.wParam = due;
  msg.time = DWORD(now);
  return true;
}

void TApplication::Dispatch(MSG& msg) {
  if (msg.message == kCallbackMessage) {
    auto it = callbacks_.find(msg.lParam);
    if (it == callbacks_.end()) return;
    // Taken out of the map before it runs, because the callback may post others or call Shutdown,
    // which clears the map.
    auto callback = std::move(it->second);
    callbacks_.erase(it);
    if (msg.hwnd != 0 && TargetOf(msg.hwnd)) callback();
    return;
  }
  if (msg.hwnd == 0) return;
  if (TMessageTarget* target = TargetOf(msg.hwnd)) target->WndProc(msg);
}

void TApplication::NoteKeyState(const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
    keysDown_.insert(msg.wParam);
  else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP)
    keysDown_.erase(msg.wParam);
}

void TApplication::ProcessMessage(MSG& msg) {
  // Comes before the hook, so KeyIsDown already counts this key inside OnMessage and stays right
  // when the hook handles the message.
  NoteKeyState(msg);
  try {
    bool handled = false;
    if (OnMessage) OnMessage(msg, handled);
    if (!handled) Dispatch(msg);
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  if (PeekMessage(msg)) {
    ProcessMessage(msg);
    return;
  }
  // The polling in PeekMessage may have led to Terminate; waiting now would only hold up the end
  // of the loop.
  if (terminated_) return;
  platform::CurrentRun().Events().WaitForEvents(NextTimerDue());
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (!terminated_ && PeekMessage(msg)) ProcessMessage(msg);
}

// Key state is still noted here, so KeyIsDown stays correct for messages the hook does not see.
void TApplication::DispatchWaitingWithoutHook() {
  MSG msg;
  while (!terminated_ && PeekMessage(msg)) {
    NoteKeyState(msg);
    try {
      Dispatch(msg);
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

void TApplication::Run() {
  if (ShowMainForm && mainForm_ && !mainForm_->Visible()) mainForm_->Show();
  while (!terminated_ && mainForm_) HandleMessage();
}

void TApplication::ShowException(const std::string& message) {
  platform::forms::MessageBoxRequest req;
  req.kind = "exception";
  req.title = Title;
  // The standard error box ends a message with a full stop when it has none.
  req.text = message;
  // Compares character codes: "Disk full" gains a stop, while endings such as "." or "!" sort no
  // higher than the stop and stay. The unsigned cast makes bytes above 127 count as letters do.
  if (!req.text.empty() && static_cast<unsigned char>(req.text.back()) > '.') req.text += '.';
  req.buttons = {"OK"};
  platform::ShowMessageBoxTraced(req);
}

void TApplication::HandleException(const std::exception& e) {
  ShowException(e.what());
}

void TApplication::Shutdown() {
  // Dropped first, since the hook may refer to forms destroyed on the next line. Queue and timers
  // are cleared only after the forms, whose components still release handles and stop timers here.
  // targets_ and nextHandle_ are left alone, so a target that outlives the forms keeps its handle.
  OnMessage = nullptr;
  while (!forms_.empty()) forms_.pop_back();
  formOrder_.clear();
  shownOrder_.clear();
  queue_.clear();
  timers_.clear();
  callbacks_.clear();
  keysDown_.clear();
  mainForm_ = nullptr;
  terminated_ = false;
  initialized_ = false;
  Title.clear();
  ShowMainForm = true;
}
