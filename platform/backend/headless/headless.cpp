/*
 * Runs the program's forms with no screen, on a virtual clock that is moved forward by arithmetic
 * instead of by waiting. WaitForEvents jumps the clock to the next thing due, and RunDue then
 * carries out script actions and scheduled callbacks, which both read that clock. Script actions
 * reach the forms as posted input or posted callbacks, dialogs take their replies from the
 * script's queued answers, and results go to the trace. A run finishes by an exception, EndOfRun,
 * at the script's end time or when a dialog has no usable answer. Open windows are listed as small
 * files in a folder, through which processes find each other's windows.
 */
#include "platform/backend/headless/headless.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend/shared/input.h"
#include "platform/base/files.h"
#include "platform/base/strings.h"
#include "platform/base/trace.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"
#include "platform/graphics/dialog_scale.h"
#include "platform/graphics/monitors.h"
#include "platform/graphics/png.h"
#include "platform/media/device.h"
#include "platform/media/soundfile.h"
#include "platform/printer/printer.h"

namespace platform::headless {

namespace {

// Process id, dot, handle: handle 7 of process 1234 gives "1234.7". FindWindow reads the handle
// back from behind the dot, so the two must change together.
std::string WindowEntryName(HWND hwnd) {
  return std::to_string(::getpid()) + "." + std::to_string(hwnd);
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but
// belongs to somebody else. Zero and negative ids are refused first because kill would take them
// as process groups.
bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// A device that plays for the file's real length in virtual time.
class HeadlessSoundDevice : public media::SoundDevice {
 public:
  // The device keeps a reference, so the backend must outlive it: even the destructor may call
  // Cancel on it.
  explicit HeadlessSoundDevice(HeadlessBackend& backend) : backend_(backend) {}
  ~HeadlessSoundDevice() override { Close(); }

  bool Open(const std::string& linuxPath, std::string* why) override {
    // Closing first means a file that fails the check leaves the device NotReady, not holding the
    // previous sound.
    Close();
    auto checked = media::CheckSoundFile(linuxPath, /*otherKinds=*/false, why);
    if (!checked) return false;
    lengthMs_ = checked->lengthMs;
    mode_ = media::DeviceMode::Stopped;
    return true;
  }

  bool Play(EndHandler onEnd) override {
    if (mode_ == media::DeviceMode::NotReady) return false;
    // A sound still playing is ended first, so its handler hears "not completed" before the new
    // handler takes its place.
    Stop();
    onEnd_ = std::move(onEnd);
    mode_ = media::DeviceMode::Playing;
    // The end comes through the schedule, never from inside Play, even for a length of 0. The
    // callback holds a bare `this`; Stop cancels it, and Close and the destructor go through Stop.
    playId_ = backend_.ScheduleAt(backend_.NowMs() + lengthMs_, [this] { Finished(true); });
    return true;
  }

  void Stop() override {
    if (mode_ != media::DeviceMode::Playing) return;
    backend_.Cancel(playId_);
    Finished(false);
  }

  void Close() override {
    Stop();
    mode_ = media::DeviceMode::NotReady;
  }

  media::DeviceMode Mode() const override { return mode_; }

 private:
  // Reached from the schedule (true) or from Stop (false). The state is settled and the handler
  // moved out before it is called, so a handler may start the device again without its new onEnd_
  // being wiped afterwards.
  void Finished(bool completed) {
    playId_ = 0;
    mode_ = media::DeviceMode::Stopped;
    EndHandler handler = std::move(onEnd_);
    onEnd_ = nullptr;
    if (handler) handler(completed);
  }

  HeadlessBackend& backend_;
  std::int64_t lengthMs_ = 0;
  media::DeviceMode mode_ = media::DeviceMode::NotReady;
  EndHandler onEnd_;
  int playId_ = 0;
};

bool ParseButton(const std::string& word, shared::MouseButton* button) {
  if (word == "left")
    *button = shared::MouseButton::Left;
  else if (word == "middle")
    *button = shared::MouseButton::Middle;
  else if (word == "right")
    *button = shared::MouseButton::Right;
  else
    return false;
  return true;
}

// Base 0 lets scripts write hexadecimal: "0x1B" gives 27, but a leading zero means octal, so "010"
// gives 8. Empty text, trailing characters ("12a") and overflow fail and leave *out untouched.
bool ParseInt(const std::string& s, long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno || *end) return false;
  *out = v;
  return true;
}

// Drops each '&', so that "&Yes" and "Yes" compare equal in ShowMessageBox.
std::string StripAccelerator(std::string_view caption) {
  std::string out;
  for (char c : caption)
    if (c != '&') out.push_back(c);
  return out;
}

}  // namespace

HeadlessBackend::HeadlessBackend(Machine& machine, Trace& trace, Script script)
    : machine_(machine), trace_(trace), script_(std::move(script)) {}

// Does not return. The trace is closed before the throw, so whatever has to be recorded must be
// recorded before this call.
void HeadlessBackend::EndRun(int code) {
  trace_.Close();
  running_ = false;
  throw EndOfRun{code};
}

std::int64_t HeadlessBackend::TimeOfDayMs() const {
  // Wraps at midnight: a start of 86399000 with 2000 ms elapsed gives 1000. The remainder keeps
  // the sign of the sum, hence the correction for a negative one on the next line.
  std::int64_t t = (machine_.Facts().timeOfDayMs + now_) % 86400000;
  return t < 0 ? t + 86400000 : t;
}

// The callback runs from RunDue, not from here, even when `at` has already passed.
int HeadlessBackend::ScheduleAt(std::int64_t at, std::function<void()> callback) {
  int id = nextScheduleId_++;
  scheduled_[id] = Scheduled{at, std::move(callback)};
  return id;
}

// An id that has already run or was never given out is simply not found, so cancelling late does
// no harm.
void HeadlessBackend::Cancel(int id) {
  scheduled_.erase(id);
}

void HeadlessBackend::RunDue() {
  // An action or callback may itself poll for events; the nested call returns here, and the outer
  // loop picks up whatever has become due.
  if (running_) return;
  running_ = true;
  for (;;) {
    // Tested before anything else on each round, so an action set for exactly endAt does not run.
    if (now_ >= script_.endAt) {
      trace_.Record("end");
      EndRun(0);
    }
    // Due script actions go before due callbacks, even older ones: at time 200, an action for 150
    // runs ahead of a callback for 120. Just the front action is looked at, so the actions must be
    // sorted by time.
    if (nextAction_ < script_.actions.size() && script_.actions[nextAction_].at <= now_) {
      // The index moves on before the action runs, so each action is taken once.
      const ScriptAction action = script_.actions[nextAction_++];
      RunAction(action);
      continue;
    }
    // Scheduled events in time order (ids break ties: earlier scheduled first).
    int dueId = 0;
    // An id of 0 stands for "nothing due" in this search, so no scheduled entry may have it.
    std::int64_t dueAt = 0;
    for (const auto& [id, s] : scheduled_) {
      if (s.at <= now_ && (dueId == 0 || s.at < dueAt)) {
        dueId = id;
        dueAt = s.at;
      }
    }
    if (dueId == 0) break;
    // The entry leaves the table before its callback runs, so the callback can schedule or cancel
    // freely, and cannot be run twice.
    auto callback = std::move(scheduled_[dueId].callback);
    scheduled_.erase(dueId);
    callback();
  }
  running_ = false;
}

void HeadlessBackend::PollEvents() {
  RunDue();
}

void HeadlessBackend::WaitForEvents(std::int64_t deadlineMs) {
  // Takes the earliest of the end, the deadline (negative for none), the next action and the
  // scheduled times. With the end at 10000, a deadline of 500 and an action at 300, the clock goes
  // to 300.
  std::int64_t next = script_.endAt;
  if (deadlineMs >= 0) next = std::min(next, deadlineMs);
  if (nextAction_ < script_.actions.size()) next = std::min(next, script_.actions[nextAction_].at);
  for (const auto& [id, s] : scheduled_) next = std::min(next, s.at);
  // Something overdue must not turn the clock back; RunDue handles it at the present time.
  if (next > now_) now_ = next;
  RunDue();
}

void HeadlessBackend::CanvasDrawn(TForm&) {
  // Drawing costs virtual time. What falls due meanwhile waits for the next PollEvents or
  // WaitForEvents.
  now_ += machine_.Facts().drawMs;
}

void HeadlessBackend::PostInput(const shared::InputEvent& event) {
  TForm* target = Application->ActiveForm();
  if (!target) target = Application->MainForm();
  if (!target) return;  // nobody to receive it
  shared::PostInput(target->Handle(), event);
}

void HeadlessBackend::ScriptError(const ScriptAction& action, const std::string& why) {
  ScriptError(action.line, why);
}

// A bad script line is recorded in the trace and the run goes on.
void HeadlessBackend::ScriptError(int line, const std::string& why) {
  trace_.Record("script", [&](JsonWriter& w) {
    w.Field("line", line);
    w.Field("error", why);
  });
}

// Words that a verb reads without a size test must be there already: two for key, four for button,
// three for dblclick.
void HeadlessBackend::RunAction(const ScriptAction& a) {
  const auto& w = a.words;
  using Kind = shared::InputEvent::Kind;
  if (a.verb == "key") {
    // key down|up <vk>, then for a press "repeat" (a held key), then "alt".
    shared::InputEvent e;
    long long vk = 0;
    // `next` counts the words understood, and the final test wants them all used. "down 65 repeat
    // alt" moves it from 2 to 4 and passes; "up 65 repeat" stays at 2 of 3 and is an error, as is
    // "alt" before "repeat".
    size_t next = 2;
    e.kind = w[0] == "down" ? Kind::KeyDown : Kind::KeyUp;
    e.repeat = e.kind == Kind::KeyDown && next < w.size() && w[next] == "repeat";
    if (e.repeat) ++next;
    e.alt = next < w.size() && w[next] == "alt";
    if (e.alt) ++next;
    if ((w[0] != "down" && w[0] != "up") || !ParseInt(w[1], &vk) || next != w.size())
      return ScriptError(a, "key down|up <vk> [repeat] [alt]");
    e.key = WPARAM(vk);
    PostInput(e);
  } else if (a.verb == "button" || a.verb == "dblclick") {
    const bool dbl = a.verb == "dblclick";
    // dblclick has no down or up word, so its button name is word 0 instead of word 1, with the
    // coordinates after it.
    const size_t base = dbl ? 0 : 1;
    shared::InputEvent e;
    e.kind = dbl ? Kind::DoubleClick : w[0] == "down" ? Kind::ButtonDown : Kind::ButtonUp;
    long long x = 0, y = 0;
    if ((!dbl && w[0] != "down" && w[0] != "up") || !ParseButton(w[base], &e.button) ||
        !ParseInt(w[base + 1], &x) || !ParseInt(w[base + 2], &y))
      return ScriptError(a, "button down|up left|middle|right <x> <y>");
    e.x = int(x);
    e.y = int(y);
    PostInput(e);
  } else if (a.verb == "move") {
    long long x = 0, y = 0;
    if (!ParseInt(w[0], &x) || !ParseInt(w[1], &y)) return ScriptError(a, "move <x> <y>");
    shared::InputEvent e;
    e.kind = Kind::Motion;
    e.x = int(x);
    e.y = int(y);
    PostInput(e);
  } else if (a.verb == "wheel") {
    long long d = 0;
    if (!ParseInt(w[0], &d)) return ScriptError(a, "wheel <delta>");
    shared::InputEvent e;
    e.kind = Kind::Wheel;
    e.wheelDelta = int(d);
    PostInput(e);
  } else if (a.verb == "click") {
    PostControlAction(a, a.rest, "click " + a.rest, [](TComponent& c) { return c.Click(); });
  } else if (a.verb == "scroll" || a.verb == "select") {
    long long value = 0;
    // The range is checked while the value is still wide; narrowing it first would turn an
    // oversized number into a different one.
    if (!ParseInt(w[1], &value) || value < INT32_MIN || value > INT32_MAX)
      return ScriptError(a, a.verb + " <control> <number>");
    const int n = int(value);
    const std::string what = a.verb + " " + w[0] + " " + std::to_string(n);
    if (a.verb == "scroll")
      PostControlAction(a, w[0], what, [n](TComponent& c) { return c.Scroll(n); });
    else
      PostControlAction(a, w[0], what, [n](TComponent& c) { return c.Select(n); });
  } else if (a.verb == "type") {
    // "\n" in the script's text is a line break.
    std::string text;
    // Other backslashes stay as they are, including one at the very end of the text.
    for (size_t i = 0; i < a.rest.size(); ++i) {
      if (a.rest[i] == '\\' && i + 1 < a.rest.size() && a.rest[i + 1] == 'n') {
        text.push_back('\n');
        ++i;
      } else {
        text.push_back(a.rest[i]);
      }
    }
    PostControlAction(a, w[0], "type " + w[0], [text](TComponent& c) { return c.Type(text); });
  } else if (a.verb == "close") {
    // The form is found by name, so a form other than the active one can be closed.
    TForm* form = Application->FindForm(a.rest);
    if (!form) return ScriptError(a, "no form " + a.rest);
    shared::InputEvent e;
    e.kind = Kind::Close;
    shared::PostInput(form->Handle(), e);
  } else if (a.verb == "delete") {
    auto path = machine_.ToLinuxPath(a.rest);
    if (!path || ::unlink(path->c_str()) != 0) ScriptError(a, "cannot delete " + a.rest);
  } else if (a.verb == "snapshot") {
    Snapshot(a.rest);
  } else if (a.verb == "dump") {
    Dump();
  } else {
    ScriptError(a, "no action " + a.verb);
  }
}

void HeadlessBackend::PostControlAction(const ScriptAction& a, const std::string& controlName,
                                        const std::string& what,
                                        std::function<bool(TComponent&)> act) {
  // The form is chosen now, but the action happens when the posted callback runs. The control is
  // checked here to report a wrong name at once, and again in the callback.
  TForm* form = Application->ActiveForm();
  if (!form) form = Application->MainForm();
  if (!form || !form->FindComponent(controlName))
    return ScriptError(a, "no control " + controlName);
  // The callback keeps names and the line number, not pointers or `a`: the form may be gone by
  // then, and RunDue's copy of the action lives only until RunAction returns.
  const std::string formName = form->Name();
  const int line = a.line;
  Application->PostCallback(form->Handle(), [this, formName, controlName, what, line, act] {
    TForm* f = Application->FindForm(formName);
    TComponent* target = f ? f->FindComponent(controlName) : nullptr;
    if (!target) return ScriptError(line, "no control " + controlName);
    // A person cannot work a disabled control.
    if (auto* control = dynamic_cast<TControl*>(target); control && !control->Enabled())
      return ScriptError(line, controlName + " is disabled");
    // A person's click, drag or typing gives the control the focus where it takes it.
    f->SetFocusedControl(dynamic_cast<TWinControl*>(target));
    if (!act(*target)) ScriptError(line, "cannot " + what);
  });
}

namespace {

// The process's resident memory in kB (for soak runs), 0 when it cannot be read.
long ResidentKilobytes() {
  auto status = ReadWholeFile("/proc/self/status", 1 << 16);
  if (!status) return 0;
  size_t at = status->find("VmRSS:");
  if (at == std::string::npos) return 0;
  // Skips the six characters of "VmRSS:"; strtol passes over the blanks and stops at the unit.
  return std::strtol(status->c_str() + at + 6, nullptr, 10);
}

}  // namespace

void HeadlessBackend::Dump() {
  trace_.Record("dump", [&](JsonWriter& w) {
    w.Field("memoryKb", ResidentKilobytes());
    w.Key("forms").BeginArray();
    for (TForm* f : Application->Forms()) f->Dump(w);
    w.EndArray();
    for (TForm* f : Application->Forms()) {
      // A fresh writer for each form, so one that reports no state leaves nothing behind. The
      // first that reports some supplies the single "state" field.
      JsonWriter state;
      if (f->DumpState(state)) {
        w.Key("state").Raw(state.str());
        break;
      }
    }
  });
}

void HeadlessBackend::Snapshot(const std::string& path) {
  TForm* form = Application->MainForm();
  // Stays false when there is no visible main form; the snapshot is recorded in the trace either
  // way.
  bool ok = false;
  if (form && form->Visible()) {
    form->Paint();  // what the screen shows now, pending repaints included
    const Surface& surface = form->Surface();
    // The last value is the row length in pixels, equal to the width here.
    const PixelView view{surface.Pixels(), surface.Width(), surface.Height(), surface.Width()};
    const MonitorLayout& layout = machine_.Facts().monitors;
    const DialogScale scale = DialogScale::ForDpi(machine_.Facts().dpi);
    if (!form->CoversScreen() && !scale.Designed()) {
      // A dialog as the screen's resolution shows it.
      ok = WritePng(path, ScaledImage(view, scale));
    } else if (layout.monitors.size() == 1) {
      ok = WritePng(path, surface.ToImage());
    } else {
      // The whole desktop: the primary shows the surface, the others show it fitted.
      ok = WritePng(path, DesktopImage(view, layout));
    }
  }
  trace_.Record("snapshot", [&](JsonWriter& w) {
    w.Field("path", path);
    w.Field("ok", ok);
  });
}

// Publishes the window for FindWindow, in this process and others. The entry is replaced
// atomically so that a reader does not meet a half-written one. The title is the caption at this
// moment.
void HeadlessBackend::WindowCreated(TForm& form) {
  std::string folder = machine_.WindowListFolder();
  MakeDirectories(folder);
  std::string entry = "class=" + form.ClassName() + "\ntitle=" + form.Caption() +
                      "\npid=" + std::to_string(::getpid()) + "\n";
  ReplaceFileAtomically(JoinPath(folder, WindowEntryName(form.Handle())), entry);
}

void HeadlessBackend::WindowDestroyed(TForm& form) {
  ::unlink(JoinPath(machine_.WindowListFolder(), WindowEntryName(form.Handle())).c_str());
}

// Returns the first entry that matches, in directory order, or 0. An empty class or title matches
// anything; otherwise case is ignored for ASCII letters.
HWND HeadlessBackend::FindWindow(std::string_view className, std::string_view title) {
  std::string folder = machine_.WindowListFolder();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  ::closedir(d);
  HWND found = 0;
  for (const auto& name : names) {
    auto text = ReadWholeFile(JoinPath(folder, name), 64 * 1024);
    if (!text) continue;
    std::string cls, ttl;
    long pid = 0;
    bool hasClass = false, hasTitle = false;
    for (auto line : SplitAny(*text, "\n")) {
      line = TrimBlanks(line);
      if (line.rfind("class=", 0) == 0) {
        cls = std::string(line.substr(6));
        hasClass = true;
      } else if (line.rfind("title=", 0) == 0) {
        ttl = std::string(line.substr(6));
        hasTitle = true;
      } else if (line.rfind("pid=", 0) == 0) {
        pid = std::strtol(std::string(line.substr(4)).c_str(), nullptr, 10);
      }
    }
    // Entries can outlast a process that ended without removing them, so the owner must still be
    // running. A missing pid line leaves 0, which counts as not alive.
    if (!hasClass || !hasTitle || !ProcessAlive(pid)) continue;
    if (!className.empty() && !AsciiIEquals(cls, className)) continue;
    if (!title.empty() && !AsciiIEquals(ttl, title)) continue;
    // Windows of other processes get a handle of their own kind; ours keep theirs.
    size_t dot = name.find('.');
    // Our entry "1234.7" gives back handle 7. A window of another process 1234 gives 0x400004D2,
    // built from the process id alone, so all windows of that process share one value.
    if (pid == ::getpid() && dot != std::string::npos)
      found = HWND(std::strtoull(name.c_str() + dot + 1, nullptr, 10));
    else
      found = HWND(0x40000000u + std::uint32_t(pid));
    break;
  }
  return found;
}

// Answers of one kind are used up in script order; nullopt means none is left.
std::optional<std::string> HeadlessBackend::TakeAnswer(const std::string& kind) {
  auto it = script_.answers.find(kind);
  if (it == script_.answers.end() || it->second.empty()) return std::nullopt;
  std::string answer = std::move(it->second.front());
  it->second.pop_front();
  return answer;
}

// Ends the run with code 3, where reaching the script's end gives 0. It does not return, and its
// callers rely on that when they use the answer straight after.
void HeadlessBackend::Stuck(const std::string& dialog) {
  trace_.Record("stuck", [&](JsonWriter& w) { w.Field("dialog", dialog); });
  EndRun(3);
}

// Returns the index of the button whose caption equals the answer, ignoring case and '&'. An
// answer that names none of the buttons ends the run just as a missing one does.
int HeadlessBackend::ShowMessageBox(const forms::MessageBoxRequest& request) {
  auto answer = TakeAnswer("message");
  if (!answer) Stuck("message");
  for (size_t i = 0; i < request.buttons.size(); ++i)
    if (AsciiIEquals(StripAccelerator(request.buttons[i]), StripAccelerator(*answer)))
      return int(i);
  Stuck("message");
}

std::optional<SecretString> HeadlessBackend::AskPassword() {
  auto answer = TakeAnswer("password");
  if (!answer) Stuck("password");
  SecretString secret(std::move(*answer));
  if (secret.View() == "cancel") return std::nullopt;
  return secret;
}

std::optional<system::PasswordChange> HeadlessBackend::AskNewPassword(bool askOld) {
  system::PasswordChange change;
  // The old password comes from the "password" answers, shared with AskPassword, and the new one
  // from "newpassword". Cancelling at the old one leaves the "newpassword" answer queued for a
  // later dialog.
  if (askOld) {
    auto old = TakeAnswer("password");
    if (!old) Stuck("newpassword");
    change.oldPassword = SecretString(std::move(*old));
    if (change.oldPassword.View() == "cancel") return std::nullopt;
  }
  auto answer = TakeAnswer("newpassword");
  if (!answer) Stuck("newpassword");
  change.newPassword = SecretString(std::move(*answer));
  if (change.newPassword.View() == "cancel") return std::nullopt;
  return change;
}

std::optional<std::string> HeadlessBackend::ChooseFile(const std::string&, const std::string&) {
  auto answer = TakeAnswer("file");
  if (!answer) Stuck("file");
  if (*answer == "cancel") return std::nullopt;
  return answer;
}

std::vector<std::string> HeadlessBackend::MemoDisplayLines(const TMemo& memo) {
  return printer::MemoLinesByColumns(memo);
}

// Printing becomes trace records: "start", one "line" for each line, then "end". With no default
// printer there is a single "fail" with the reason, which also goes to `error` unless that is
// null.
bool HeadlessBackend::PrintText(const std::vector<std::string>& lines, std::string* error) {
  Trace& trace = trace_;
  auto record = [&](const char* op, const std::string* text) {
    trace.Record("print", [&](JsonWriter& w) {
      w.Field("op", op);
      if (text) w.Field("text", *text);
    });
  };
  if (!machine_.Facts().defaultPrinter) {
    const std::string reason = printer::kNoDefaultPrinter;
    if (error) *error = reason;
    record("fail", &reason);
    return false;
  }
  record("start", nullptr);
  for (const std::string& line : lines) record("line", &line);
  record("end", nullptr);
  return true;
}

std::unique_ptr<media::SoundDevice> HeadlessBackend::CreateSoundDevice() {
  return std::make_unique<HeadlessSoundDevice>(*this);
}

}  // namespace platform::headless
