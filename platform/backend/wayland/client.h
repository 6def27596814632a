// The Wayland client this back end is, put together from its parts, each in files of its own:
//   connection.h   the socket, the globals, the one wait of the loop, the sound's wake-ups
//   outputs.h      the outputs and our surface on each (a layer surface, or a lock surface)
//   screen.h       how the input is held (the session lock, the input inhibitor), and what the
//                  surfaces show: composed, rendered into buffers (buffers.h), presented
//   seat.h         the keyboard, the pointer and touch: keys, repeat, buttons, double clicks, the
//                  cursor
//   dialog_loop.h  where input goes, and the loop of a dialog of ours
// The registry's announcements reach the parts from here, and here is the loop's turn: present
// what changed, wait, hand on what came. The back end (wayland.h) adapts this to the ports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/backend/shared/window_locks.h"
#include "platform/backend/wayland/connection.h"
#include "platform/backend/wayland/outputs.h"
#include "platform/backend/wayland/screen.h"
#include "platform/backend/wayland/seat.h"
#include "platform/base/clock.h"
#include "platform/win32/types.h"

class TForm;

namespace platform::wayland {

class Client : private Registrar {
 public:
  Client();
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to `displayName` (empty: the default) and checks that the compositor offers what
  // the display needs; false with the reason (one line) otherwise. The screen takes the primary
  // output's size in pixels.
  bool Connect(const std::string& displayName, std::string* why);

  // The run's clock: milliseconds since the client was made.
  std::int64_t NowMs() const;
  std::int64_t StartNs() const { return startNs_; }

  // The form windows shown on the screen (the display window), by handle, with their lock
  // files; the first that is still a form is the one the screen shows.
  std::map<HWND, std::unique_ptr<shared::WindowLock>> shown;
  TForm* ShownForm() const;
  // Whether the screen locks the session when it comes up: the display ends only on the
  // screensaver password.
  bool lockWanted = false;
  // The primary output's pixels a logical pixel (2 at scale 2, 1.5 at a fractional 1.5).
  double PrimaryScale();
  // The screen comes up (Screen::Up); false when the compositor refused it the input or the
  // connection is lost.
  bool ScreenUp();

  // The screen goes down, and the seat forgets the surfaces it was over.
  void ScreenDown();
  // Waits as the connection does (Connection::Pump), and at most until the held key repeats;
  // false when the connection is gone.
  bool Pump(std::int64_t untilNs);
  // One turn of the loop: presents what changed, waits until something comes or `deadlineMs`
  // (the run's clock; < 0: no end) passes, and hands on the input that came.
  void WaitUntil(std::int64_t deadlineMs);

  // The parts, each made before those that use it.
  Connection connection;
  Outputs outputs{connection};
  Screen screen{connection, outputs, [this] { return ShownForm(); }};
  Seat seat{connection, outputs, screen};

 private:
  void SeatBound(wl_seat* seat) override;
  void XdgOutputManagerBound() override;
  void OutputAnnounced(std::uint32_t name, std::uint32_t version) override;
  void GlobalRemoved(std::uint32_t name) override;

  const std::int64_t startNs_ = MonotonicNs();
};

}  // namespace platform::wayland
