#include "platform/backend/wayland/wayland.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "platform/backend/shared/signals.h"
#include "platform/backend/shared/window_locks.h"
#include "platform/backend/wayland/client.h"
#include "platform/backend/wayland/dialog_loop.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/install.h"
#include "platform/base/strings.h"
#include "platform/forms/forms.h"
#include "platform/machine/machine.h"
#include "platform/printer/printer.h"
#include "platform/system/libraries.h"

namespace platform::wayland {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
// How far a slide's steps may run ahead of their times while the compositor has yet to show the
// last frame: a frame at 60 Hz.
constexpr std::int64_t kFramePeriodNs = 16666667;

}  // namespace

// The client and what the ports add to it: the lock files' folder, the pace of canvas draws, the
// sound.
struct WaylandBackend::Impl {
  explicit Impl(Machine& m) : machine(m) {
    audio = std::make_unique<shared::AudioOutput>(client.connection);
  }
  ~Impl() {
    // The audio thread stops before the pipe it writes to goes.
    audio.reset();
  }

  Machine& machine;
  shared::EndingSignals signals;
  Client client;
  std::string lockFolder;
  std::int64_t lastCanvasNs = 0;  // when the last canvas draw reached the screen
  std::unique_ptr<shared::AudioOutput> audio;
};

std::unique_ptr<WaylandBackend> WaylandBackend::Open(Machine& machine,
                                                     const std::string& displayName,
                                                     std::string* why) {
  auto impl = std::make_unique<Impl>(machine);
  std::string reason;
  if (!impl->client.Connect(displayName, &reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  impl->lockFolder = shared::WindowLockFolder(JoinPath(machine.Folder(), "run"));
  impl->client.lockWanted = system::DisplayEndsOnPassword(machine);
  // A signal wakes the wait, and the run ends there.
  impl->client.connection.AlsoWakeOn(impl->signals.WakeFd());
  return std::unique_ptr<WaylandBackend>(new WaylandBackend(std::move(impl)));
}

WaylandBackend::WaylandBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandBackend::~WaylandBackend() = default;

std::int64_t WaylandBackend::NowMs() const {
  return impl_->client.NowMs();
}

std::int64_t WaylandBackend::TimeOfDayMs() const {
  return LocalTimeOfDayMs();
}

void WaylandBackend::WaitForEvents(std::int64_t deadlineMs) {
  Client& client = impl_->client;
  client.WaitUntil(deadlineMs);
  if (client.connection.Lost()) throw EndOfRun{1};
  shared::EndIfSignalled();
}

void WaylandBackend::PollEvents() {
  Client& client = impl_->client;
  if (client.connection.Lost()) throw EndOfRun{1};
  if (wl_display_dispatch_pending(client.connection.Display()) < 0)
    client.connection.CheckConnection();
  // What has come in on the socket, without waiting.
  client.Pump(MonotonicNs());
  DeliverInput(client);
  client.screen.Present();
  if (client.connection.Lost()) throw EndOfRun{1};
  shared::EndIfSignalled();
}

void WaylandBackend::CanvasDrawn(TForm& form) {
  Impl& impl = *impl_;
  Client& client = impl.client;
  if (!client.shown.count(form.Handle())) return;
  // Each draw reaches the screen DrawMs after the one before, so a slide reads as motion.
  const std::int64_t startNs = client.StartNs();
  const std::int64_t due = impl.lastCanvasNs + std::int64_t(impl.machine.Facts().drawMs) * kNsPerMs;
  const std::int64_t now = MonotonicNs() - startNs;
  if (now < due) {
    // While the compositor has yet to show the last frame, nothing drawn now shows before its
    // callback: the steps due within a frame go on at once, and the program wakes about once a
    // frame however many steps it holds. Otherwise a step waits for its time, the compositor's
    // callbacks and a person's input coming in meanwhile (input ends the wait).
    if (!client.screen.AwaitingFrames() || due - now > kFramePeriodNs) {
      while (MonotonicNs() - startNs < due) {
        client.Pump(startNs + due);
        if (client.seat.HasNoted() || client.connection.Lost()) break;
      }
    }
    impl.lastCanvasNs = due;
  } else {
    impl.lastCanvasNs = now;
  }
  // A frame the compositor has shown frees the surface for the next.
  client.Pump(MonotonicNs());
  DeliverInput(client);
  client.screen.Present();
}

int WaylandBackend::ScreenWidth() const {
  return impl_->client.screen.Width();
}

int WaylandBackend::ScreenHeight() const {
  return impl_->client.screen.Height();
}

void WaylandBackend::WindowCreated(TForm&) {}

void WaylandBackend::WindowShown(TForm& form) {
  Impl& impl = *impl_;
  Client& client = impl.client;
  if (client.shown.count(form.Handle())) return;
  // Other programs find the window by its lock file; a display that finds the lock held
  // lost a race with another one starting: it steps back, as a second display does.
  auto lock = std::make_unique<shared::WindowLock>();
  if (!lock->Take(impl.lockFolder, form.ClassName(), form.Caption())) {
    if (errno == EWOULDBLOCK) throw EndOfRun{0};
    std::fprintf(stderr, "%s: cannot make the window's lock file in %s: %s\n", ProgramName(),
                 impl.lockFolder.c_str(), std::strerror(errno));
  }
  client.shown[form.Handle()] = std::move(lock);
  if (!client.ScreenUp()) throw EndOfRun{1};
  client.screen.Damage(Rect{0, 0, client.screen.Width(), client.screen.Height()});
  client.screen.Present();
  if (client.connection.Lost()) throw EndOfRun{1};
}

void WaylandBackend::WindowHidden(TForm& form) {
  Client& client = impl_->client;
  auto it = client.shown.find(form.Handle());
  if (it == client.shown.end()) return;
  client.shown.erase(it);
  client.seat.ForgetKeys();
  if (client.shown.empty() && !client.screen.HasDialogs()) client.ScreenDown();
}

void WaylandBackend::WindowDestroyed(TForm& form) {
  WindowHidden(form);
}

void WaylandBackend::WindowInvalidated(TForm& form, int left, int top, int right, int bottom) {
  Client& client = impl_->client;
  if (client.shown.count(form.Handle())) client.screen.Damage(Rect{left, top, right, bottom});
}

HWND WaylandBackend::FindWindow(std::string_view className, std::string_view title) {
  for (const auto& [handle, lock] : impl_->client.shown) {
    auto* form = dynamic_cast<TForm*>(Application->TargetOf(handle));
    if (!form) continue;
    if ((className.empty() || AsciiIEquals(form->ClassName(), className)) &&
        (title.empty() || AsciiIEquals(form->Caption(), title)))
      return handle;
  }
  // Another program's window: it has no handle of ours; any non-zero one says it is there.
  return shared::WindowLockHeld(impl_->lockFolder, className, title) ? HWND(0xFFFF0001u) : 0;
}

int WaylandBackend::ShowMessageBox(const forms::MessageBoxRequest& request) {
  Client& client = impl_->client;
  auto dialog = DrawnDialog::MessageBox(client.screen.Text(), request, client.screen.Width(),
                                        client.screen.Height(), client.PrimaryScale());
  RunDialog(client, *dialog, /*throughHook=*/true);
  if (client.connection.Lost() || client.screen.Refused()) throw EndOfRun{1};
  return dialog->Answered() ? dialog->Answer() : dialog->CloseAnswer();
}

std::optional<SecretString> WaylandBackend::AskPassword() {
  Client& client = impl_->client;
  auto dialog = DrawnDialog::Password(client.screen.Text(), client.screen.Width(),
                                      client.screen.Height(), client.PrimaryScale());
  RunDialog(client, *dialog, /*throughHook=*/false);
  if (client.connection.Lost() || client.screen.Refused()) throw EndOfRun{1};
  if (!dialog->Answered() || dialog->Answer() != 0) return std::nullopt;
  SecretString typed = dialog->TakeSecret();
  // The session lock goes only with the right password, checked here against the one kept.
  if (client.screen.Locked() && system::IsScreenSaverPassword(impl_->machine, typed.View()))
    client.screen.AllowUnlock();
  return typed;
}

std::optional<system::PasswordChange> WaylandBackend::AskNewPassword(bool) {
  return std::nullopt;
}

std::optional<std::string> WaylandBackend::ChooseFile(const std::string&, const std::string&) {
  return std::nullopt;
}

std::unique_ptr<media::SoundDevice> WaylandBackend::CreateSoundDevice() {
  return impl_->audio->CreateDevice();
}

shared::AudioOutput& WaylandBackend::Audio() {
  return *impl_->audio;
}

std::vector<std::string> WaylandBackend::MemoDisplayLines(const TMemo& memo) {
  return printer::MemoLinesByColumns(memo);
}

bool WaylandBackend::PrintText(const std::vector<std::string>&, std::string* error) {
  if (error) *error = "There is no printer on this display.";
  return false;
}

void WaylandBackend::CursorCountChanged(int count) {
  impl_->client.seat.SetCursorCount(count);
}

void WaylandBackend::ScreenSaverRunningChanged(bool) {
  // No idle inhibitor: the compositor's later idle timeouts (the locker's) still come.
}

}  // namespace platform::wayland
