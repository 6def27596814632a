/*
 * Joins connection, outputs, screen and seat, and passes control between them. Connect comes
 * first, since the outputs and the keyboard's setup arrive during it. After that WaitUntil is one
 * turn: the screen presents, Pump sleeps while the listeners record events, and DeliverInput hands
 * on what they recorded. Registry announcements come back through the Registrar overrides to the
 * outputs and the seat.
 */
#include "platform/backend/wayland/client.h"

#include <algorithm>

#include "platform/backend/wayland/dialog_loop.h"
#include "platform/forms/forms.h"

namespace platform::wayland {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

}  // namespace

Client::Client() = default;

Client::~Client() {
  ScreenDown();
}

bool Client::Connect(const std::string& displayName, std::string* why) {
  if (!connection.Connect(displayName, *this, why)) return false;
  if (!seat.Ready()) {
    *why = "xkbcommon could not be set up";
    return false;
  }
  Output* primary = outputs.Primary();
  if (!primary) {
    *why = "the Wayland compositor shows no output";
    return false;
  }
  // The form library's screen is the primary output in pixels, as on X11.
  screen.SetSize(primary->PixelWidth(), primary->PixelHeight());
  seat.MakeCursor();
  return true;
}

std::int64_t Client::NowMs() const {
  return (MonotonicNs() - startNs_) / kNsPerMs;
}

TForm* Client::ShownForm() const {
  for (const auto& [handle, lock] : shown)
    if (auto* form = dynamic_cast<TForm*>(Application->TargetOf(handle))) return form;
  return nullptr;
}

double Client::PrimaryScale() {
  const Output* primary = outputs.Primary();
  if (!primary) return 1;
  // 3840 pixels over 2560 logical give 1.5. The inner max keeps a width of zero out of the
  // division, the outer one keeps the result at 1 or more.
  return std::max(1.0, double(primary->PixelWidth()) / std::max(1, primary->LogicalWidth()));
}

bool Client::ScreenUp() {
  screen.Up(lockWanted);
  return screen.IsUp() && !connection.Lost();
}

void Client::ScreenDown() {
  if (!screen.IsUp()) return;
  screen.Down();
  seat.ScreenDown();
}

bool Client::Pump(std::int64_t untilNs) {
  std::int64_t until = untilNs;
  const std::int64_t repeat = seat.RepeatDueNs();
  // Negative means no time on either side: without a deadline and with a repeat due at 500, the
  // wait ends at 500.
  if (repeat >= 0 && (until < 0 || repeat < until)) until = repeat;
  if (!connection.Pump(until)) return false;
  seat.RepeatIfDue();
  return true;
}

void Client::WaitUntil(std::int64_t deadlineMs) {
  screen.Present();
  Pump(deadlineMs < 0 ? -1 : startNs_ + deadlineMs * kNsPerMs);
  DeliverInput(*this);
}

void Client::SeatBound(wl_seat* wlSeat) {
  seat.Bind(wlSeat);
}

void Client::XdgOutputManagerBound() {
  outputs.AttachXdgOutputs();
}

void Client::OutputAnnounced(std::uint32_t name, std::uint32_t version) {
  outputs.Add(name, version);
}

void Client::GlobalRemoved(std::uint32_t name) {
  if (Output* o = outputs.Find(name)) {
    // The seat is told first, while the reference is still valid. Names of other globals match no
    // output and are ignored.
    seat.OutputGone(*o);
    outputs.Remove(name);
  }
}

}  // namespace platform::wayland
