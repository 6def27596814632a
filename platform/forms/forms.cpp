/*
 * Runs a program's windows and its message loop. The single application object owns the forms,
 * hands out message handles and keeps the queue, callbacks and timers; a form goes through
 * creation, showing, modal use and closing. PeekMessage chooses the next message, ProcessMessage
 * offers it to the OnMessage hook, and Dispatch finds the target by handle and calls its WndProc.
 * Forms gather invalid areas, draw them on their surface at WM_PAINT and then tell the window back
 * end. A form has to be adopted before it can show, since that step creates its window and ends
 * its loading state.
 */
#include "platform/forms/forms.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "platform/base/codepage.h"
#include "platform/base/install.h"
#include "platform/base/trace.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/ports.h"
#include "platform/forms/stdctrls.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

using platform::JsonWriter;

namespace {

platform::Trace& TheTrace() {
  return platform::CurrentRun().GetTrace();
}

platform::forms::WindowHost& Windows() {
  return platform::CurrentRun().Windows();
}

void WriteColor(JsonWriter& w, TColor c) {
  w.BeginArray().Int(ColorRed(c)).Int(ColorGreen(c)).Int(ColorBlue(c)).EndArray();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* owner, std::string name, std::string className)
    : TControl(owner, std::move(name)), className_(std::move(className)) {
  handle_ = Application->AllocateHandle(this);
}

TForm::~TForm() {
  // With the handle gone first, no message can be dispatched to the form while its components are
  // being destroyed.
  if (handle_) Application->ReleaseHandle(handle_);
  // The form's components go while it is still a form, their models' window still there.
  DestroyComponents();
}

void TForm::FinishCreation() {
  Windows().WindowCreated(*this);
  TheTrace().Record("window", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("class", className_);
    w.Field("title", caption_);
    w.Field("op", "create");
    w.Field("modal", false);
  });
  // Loading ends before OnCreate, so what the handler changes takes effect and is traced at once.
  // A form designed visible shows after the handler, unless the handler closed it.
  loading_ = false;
  if (OnCreate) OnCreate(this);
  if (designVisible_ && !closing_) SetVisible(true);
}

void TForm::SetCaption(const std::string& text) {
  caption_ = text;
}

void TForm::SetColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  // During loading the colour is only stored: there is nothing to repaint or record yet.
  if (loading_) return;
  InvalidateRect(platform::Rect{0, 0, Width(), Height()});
  TheTrace().Record("color", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Key("rgb");
    WriteColor(w, color_);
  });
}

void TForm::SetVisible(bool v) {
  if (Visible() == v || closing_) return;
  if (loading_) {
    designVisible_ = v;  // a window designed visible shows once it has been created
    return;
  }
  // The window record stands for the change; no control record for the form itself.
  loading_ = true;
  // Worked out at each showing, so a form that was moved and hidden is centred again: 400x300 on a
  // 1024x768 screen goes to 312, 234.
  if (v && Position == poScreenCenter) {
    SetBounds((Application->ScreenWidth() - Width()) / 2,
              (Application->ScreenHeight() - Height()) / 2, Width(), Height());
  }
  TControl::SetVisible(v);
  loading_ = false;
  if (v) {
    InvalidateRect(platform::Rect{0, 0, Width(), Height()});
    Windows().WindowShown(*this);
    Application->FormShown(*this);
  } else {
    Windows().WindowHidden(*this);
  }
  TheTrace().Record("window", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("class", className_);
    w.Field("title", caption_);
    w.Field("op", v ? "show" : "hide");
    w.Field("modal", modal_);
  });
  // The handler runs last, when the window is shown and recorded, so its own effects follow the
  // "show" record.
  if (v && OnShow) OnShow(this);
}

void TForm::Close() {
  if (closing_) return;
  if (modal_) {
    // The modal loop asks OnClose when it sees the result.
    modalResult_ = mrCancel;
    return;
  }
  // Hiding is the default without a handler; OnClose may change the action, and caNone keeps the
  // form open.
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  // Another form with caHide is merely hidden and can be shown again. For the main form the same
  // action goes on to the real close, which ends the program through FormClosed.
  if (this != Application->MainForm() && action == TCloseAction::caHide) {
    Hide();
    return;
  }
  // Set before the window goes, so that a nested Close or SetVisible returns at once. The form
  // object itself stays in the application's list until Shutdown.
  closing_ = true;
  Windows().WindowDestroyed(*this);
  TheTrace().Record("window", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("class", className_);
    w.Field("title", caption_);
    w.Field("op", "close");
    w.Field("modal", false);
  });
  Application->FormClosed(*this);
}

int TForm::ShowModal() {
  // A form that is already modal or closing does not start a second loop; the caller gets the same
  // answer as for a cancel.
  if (modal_ || closing_) return mrCancel;
  modal_ = true;
  modalResult_ = mrNone;
  Show();
  for (;;) {
    // Tested before each wait. Termination ends the loop as a cancel, without asking OnClose.
    if (Application->Terminated() || closing_) {
      modalResult_ = mrCancel;
      break;
    }
    Application->HandleMessage();
    if (modalResult_ == mrNone) continue;
    TCloseAction action = TCloseAction::caHide;
    // A result other than mrNone is only a request to end: OnClose can still refuse it with
    // caNone.
    if (OnClose) OnClose(this, action);
    if (action != TCloseAction::caNone) break;
    modalResult_ = mrNone;  // the form refused: it stays
  }
  // Hidden while modal_ is still set, so that the "hide" record says the form was modal.
  Hide();
  modal_ = false;
  return modalResult_;
}

bool TForm::DialogKey(WPARAM vk) {
  for (TControl* c : controls_) {
    if (c->Showing() && c->Enabled() && c->TakesDialogKey(vk)) {
      c->Click();
      // Only the first control that takes the key is clicked. Leaving at once also matters because
      // the click's handler may change controls_, which this loop walks.
      return true;
    }
  }
  return false;
}

void TForm::BringControlToFront(TControl& control) {
  auto it = std::find(controls_.begin(), controls_.end(), &control);
  if (it == controls_.end()) return;
  // The list runs from back to front, as Paint draws it, so the last place is the frontmost.
  // Without the erase the control would be listed twice.
  controls_.erase(it);
  controls_.push_back(&control);
  if (loading_) return;
  control.InvalidateArea();
  TheTrace().Record("front", [&](JsonWriter& w) {
    w.Field("form", Name());
    w.Field("name", control.Name());
  });
}

void TForm::WndProc(MSG& msg) {
  if (msg.message == WM_CLOSE) Close();
  if (msg.message == WM_PAINT) Paint();
  // Bit 30 of lParam is set when the key was already down, so KeyDown gets 1 for an automatic
  // repeat and 0 for a first press.
  if (msg.message == WM_KEYDOWN) KeyDown(msg.wParam, (msg.lParam >> 30) & 1);
}

platform::Surface& TForm::Surface() {
  // The surface follows the form's size on demand; after a resize the whole of it counts as
  // invalid and is drawn again.
  if (surface_.Width() != Width() || surface_.Height() != Height()) {
    surface_.Resize(Width(), Height());
    invalid_.Add(surface_.Bounds());
  }
  return surface_;
}

void TForm::InvalidateRect(const platform::Rect& area) {
  // Only what lies on the form is kept: on a 300x200 form, 250,150 to 400,260 becomes 250,150 to
  // 300,200.
  platform::Rect r = area.Intersect(platform::Rect{0, 0, Width(), Height()});
  if (!r.Empty()) invalid_.Add(r);
}

namespace {

// Where an image control's picture lands on its form (what PaintOn draws into).
platform::Rect PaintedArea(const TImage& image) {
  // The placement has to match TImage::PaintOn. Were this area larger than what is drawn there,
  // Paint would leave out the ground where nothing covers it.
  const auto& graphic = image.Picture().Graphic();
  if (!graphic || graphic->Empty()) return platform::Rect{};
  const platform::Rect bounds{image.Left(), image.Top(), image.Left() + std::max(0, image.Width()),
                              image.Top() + std::max(0, image.Height())};
  if (image.Stretch()) return bounds;
  const int w = graphic->Width(), h = graphic->Height();  // its own size, as PaintOn draws it
  int x = image.Left(), y = image.Top();
  if (image.Center) {
    x += (image.Width() - w) / 2;
    y += (image.Height() - h) / 2;
  }
  return platform::Rect{x, y, x + w, y + h}.Intersect(bounds);
}

bool Covers(const platform::Rect& outer, const platform::Rect& inner) {
  return !outer.Empty() && outer.left <= inner.left && outer.top <= inner.top &&
         outer.right >= inner.right && outer.bottom >= inner.bottom;
}

}  // namespace

void TForm::Paint() {
  // Fetched before the test for invalid areas, because a resize inside Surface adds one.
  platform::Surface& surface = Surface();
  if (invalid_.Empty()) return;
  // Packs the colour as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
  std::uint32_t ground = (std::uint32_t(ColorRed(color_)) << 16) |
                         (std::uint32_t(ColorGreen(color_)) << 8) |
                         std::uint32_t(ColorBlue(color_));
  for (const platform::Rect& r : invalid_.Rects()) {
    // Pictures are opaque: under the frontmost one that covers the area nothing shows, so the
    // ground and the pictures behind it are not drawn.
    size_t first = 0;
    bool covered = false;
    // Searches from the front. One picture must cover the whole rectangle by itself; two that
    // cover a half each do not count, and then everything is drawn from the ground up.
    for (size_t i = controls_.size(); i-- > 0;) {
      const auto* image = dynamic_cast<const TImage*>(controls_[i]);
      if (image && image->Visible() && Covers(PaintedArea(*image), r)) {
        first = i;
        covered = true;
        break;
      }
    }
    if (!covered) surface.Fill(r, ground);
    // From the covering picture forward, so that nearer pictures are laid over it. Controls other
    // than images are not drawn on the surface here.
    for (size_t i = first; i < controls_.size(); ++i)
      if (controls_[i]->Visible())
        if (auto* image = dynamic_cast<const TImage*>(controls_[i])) image->PaintOn(surface, r);
  }
  // Taken before the list is emptied. The back end is told one enclosing rectangle: areas 0,0 to
  // 10,10 and 50,50 to 60,60 are reported as 0,0 to 60,60.
  platform::Rect bounds = invalid_.Bounds();
  invalid_.Clear();
  SurfaceDrawn(bounds);
}

void TForm::SurfaceDrawn(const platform::Rect& area) {
  if (area.Empty() || loading_) return;
  Windows().WindowInvalidated(*this, area.left, area.top, area.right, area.bottom);
}

void TForm::DumpProperties(JsonWriter& w) const {
  TControl::DumpProperties(w);
}

bool TForm::Dump(JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name());
  w.Field("class", className_);
  w.Field("title", caption_);
  w.Field("visible", Visible());
  w.Field("modal", modal_);
  w.Field("left", Left());
  w.Field("top", Top());
  w.Field("width", Width());
  w.Field("height", Height());
  w.Key("color");
  WriteColor(w, color_);
  if (TWinControl* focus = const_cast<TForm*>(this)->FocusedControl())
    w.Field("focus", focus->Name());
  else
    w.Key("focus").Null();
  w.Key("controls").BeginArray();
  for (TComponent* c : Components()) c->Dump(w);
  w.EndArray();
  w.EndObject();
  return true;
}

bool TForm::DumpState(JsonWriter&) const {
  return false;
}

// ---------------------------------------------------------------------------------------------
// TApplication

namespace {

TApplication theApplication;

std::int64_t Now() {
  return platform::CurrentRun().Clock().NowMs();
}

}  // namespace

// The address of a static object is a constant, so this pointer is already set when other static
// objects are constructed.
TApplication* const Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() {
  // Forms go before the handles they hold are meaningless.
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Initialize() {
  initialized_ = true;
  // Without a title of its own a program is known by its file's name, extension removed.
  if (Title.empty()) {
    // "C:\Tools\viewer.exe" gives "viewer". A name whose only dot comes first, such as ".tool", is
    // kept whole.
    std::string exe = ExeName();
    size_t sep = exe.find_last_of("\\:");
    std::string file = sep == std::string::npos ? exe : exe.substr(sep + 1);
    size_t dot = file.find_last_of('.');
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
  const std::string exe = platform::OwnExecutable();
  if (exe.empty()) return {};
  // A program in a folder whose name the code page cannot hold gets "?" for those characters,
  // as Windows gives it: its own folder is then not found, a designed failure.
  const std::string windowsPath = platform::CurrentRun().GetMachine().ToWindowsPath(exe);
  return platform::ShownAnsiFromUtf8(windowsPath);
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  // The form is listed, and made the main form if it is the first, before FinishCreation, so that
  // its OnCreate can already find it.
  formOrder_.push_back(raw);
  if (!mainForm_) mainForm_ = raw;
  try {
    raw->FinishCreation();
  } catch (const std::exception& e) {
    // When OnCreate throws, the error is shown and the form stays adopted, but the showing that
    // follows the handler has been skipped.
    HandleException(e);
  }
}

TForm* TApplication::FindForm(const std::string& name) const {
  for (TForm* f : formOrder_)
    if (f->Name() == name) return f;
  return nullptr;
}

TForm* TApplication::ActiveForm() const {
  // The form shown last that is still visible; hidden forms stay in the list and are passed over.
  for (auto it = shownOrder_.rbegin(); it != shownOrder_.rend(); ++it)
    if ((*it)->Visible()) return *it;
  return nullptr;
}

void TApplication::FormShown(TForm& form) {
  // Taking out the old entry first keeps each form in the list once, so showing it again moves it
  // to the end.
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
  // Handles keep rising and are not given out again, so an old one cannot lead to a newer target.
  nextHandle_ += 2;
  targets_[h] = target;
  return h;
}

void TApplication::ReleaseHandle(HWND handle) {
  targets_.erase(handle);
  timers_.erase(handle);
  // Messages are detached, not removed: a queued callback still reaches Dispatch, which frees its
  // stored function without calling it.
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
  // Cut to 32 bits, so the time wraps round after about 49.7 days.
  m.time = DWORD(Now());
  queue_.push_back(m);
}

namespace {
constexpr UINT kCallbackMessage = 0x8001;  // in the application's private range
}

void TApplication::PostCallback(HWND hwnd, std::function<void()> callback) {
  LPARAM id = nextCallback_++;
  // A message cannot carry a function, so the function waits in the map and the message brings its
  // id in lParam.
  callbacks_[id] = std::move(callback);
  PostMessage(hwnd, kCallbackMessage, 0, id);
}

void TApplication::StartTimer(HWND handle, unsigned intervalMs) {
  TimerState t;
  // At least 1 ms, because PeekMessage divides by the interval. Starting a timer that already runs
  // replaces it and begins a whole new period.
  t.interval = std::max(1u, intervalMs);
  t.due = Now() + t.interval;
  timers_[handle] = t;
}

void TApplication::StopTimer(HWND handle) {
  timers_.erase(handle);
}

std::int64_t TApplication::NextTimerDue() const {
  // Stays -1 when no timer runs, which is what HandleMessage then passes on as the time to wait
  // for.
  std::int64_t next = -1;
  for (const auto& [h, t] : timers_)
    if (next < 0 || t.due < next) next = t.due;
  return next;
}

bool TApplication::PeekMessage(MSG& msg) {
  // New events are fetched first, so input that has just arrived goes before painting and timers.
  platform::CurrentRun().Events().PollEvents();
  while (!queue_.empty()) {
    msg = queue_.front();
    queue_.pop_front();
    return true;
  }
  // Windows with areas to repaint get WM_PAINT when nothing else waits, before timers.
  for (TForm* f : formOrder_) {
    // This message is made anew for as long as the form needs painting. A hook that took WM_PAINT
    // without painting would get it again and keep the timers waiting.
    if (f->Visible() && f->NeedsPaint()) {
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
    // Of several timers that are due, the one waiting longest goes first; the others get later
    // calls.
    if (t.due <= now && (due == 0 || t.due < dueAt)) {
      due = h;
      dueAt = t.due;
    }
  }
  if (due == 0) return false;
  TimerState& t = timers_[due];
  t.due += t.interval;
  // Keeps the timer's rhythm: with interval 100, due 1000 and now 1350, due becomes 1100 and then
  // gains (250 / 100 + 1) * 100 = 300, giving 1400.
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
    auto callback = std::move(it->second);
    // Removed before the call, so the entry is gone even if the callback throws, and the callback
    // may post further ones.
    callbacks_.erase(it);
    // Without a live target the function is dropped uncalled.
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
  // Noted ahead of the hook, so the key state stays right even when the hook handles the message.
  NoteKeyState(msg);
  try {
    bool handled = false;
    if (OnMessage) OnMessage(msg, handled);
    if (!handled) Dispatch(msg);
  } catch (const std::exception& e) {
    // An error from the hook or a handler ends only this message; after its box the loop goes on.
    HandleException(e);
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  if (PeekMessage(msg)) {
    ProcessMessage(msg);
    return;
  }
  // Nothing may come after termination, so waiting here could keep the caller's loop from ending.
  if (terminated_) return;
  platform::CurrentRun().Events().WaitForEvents(NextTimerDue());
}

void TApplication::ProcessMessages() {
  // Returns when nothing is left or the program is ending; in the latter case queued messages stay
  // unprocessed.
  MSG msg;
  while (!terminated_ && PeekMessage(msg)) ProcessMessage(msg);
}

void TApplication::DispatchWaitingWithoutHook() {
  MSG msg;
  while (!terminated_ && PeekMessage(msg)) {
    // The hook is left out here, but key state is followed and errors are shown as in
    // ProcessMessage.
    NoteKeyState(msg);
    try {
      Dispatch(msg);
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

void TApplication::Run() {
  // A main form designed visible is already showing since its creation.
  if (ShowMainForm && mainForm_ && !mainForm_->Visible()) mainForm_->Show();
  while (!terminated_ && mainForm_) HandleMessage();
}

void TApplication::ShowException(const std::string& message) {
  platform::forms::MessageBoxRequest req;
  req.kind = "exception";
  req.title = Title;
  // The standard error box ends a message with a full stop when it has none.
  req.text = message;
  // Compares the last character's code: "Disk full" gets a full stop, while "Stop!" stays, as "!"
  // sorts before ".". The cast makes accented letters count as high codes, not negative ones.
  if (!req.text.empty() && static_cast<unsigned char>(req.text.back()) > '.') req.text += '.';
  req.buttons = {"OK"};
  platform::forms::ShowMessageBoxTraced(req);
}

void TApplication::HandleException(const std::exception& e) {
  ShowException(e.what());
}

const std::shared_ptr<platform::PixelRecycler>& TApplication::PictureMemory() {
  // Made at first use, so after Shutdown the next request gets a new one.
  if (!pictureMemory_) pictureMemory_ = std::make_shared<platform::PixelRecycler>();
  return pictureMemory_;
}

void TApplication::Shutdown() {
  // The hook goes first, so it cannot be called while the forms it may refer to are destroyed.
  OnMessage = nullptr;
  while (!forms_.empty()) forms_.pop_back();
  // These lists hold plain pointers to the forms just destroyed, so they are emptied with them.
  // The remaining steps reset the state for another Initialize; handle numbers keep counting.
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
  // Pictures still held elsewhere keep the recycler they give their memory to.
  pictureMemory_.reset();
}
