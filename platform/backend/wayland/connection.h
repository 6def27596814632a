// The connection to the compositor: the globals the display binds, the one wait of the back
// end's loop and what ends the connection. The wait sleeps until the socket has something, the
// sound's audio thread wakes the loop (AudioLoop, through a pipe), or the earliest of the times
// it is given and the sound's delays passes; then it reads and dispatches what came, so that the
// listeners note it, and runs the sound's wake-ups and due delays on this thread. A protocol
// error or a closed socket makes the connection lost, once, with one line on stderr; a lost
// connection waits for nothing and dispatches nothing.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ext-session-lock-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/backend/shared/sound.h"
#include "viewporter-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

// What the client does with the globals the compositor announces as they come and go (outputs
// come and go while the display runs).
class Registrar {
 public:
  virtual ~Registrar() = default;
  virtual void SeatBound(wl_seat* seat) = 0;
  virtual void XdgOutputManagerBound() = 0;
  virtual void OutputAnnounced(std::uint32_t name, std::uint32_t version) = 0;
  virtual void GlobalRemoved(std::uint32_t name) = 0;
};

// The globals, bound at the versions the display uses (nullptr: not offered). The display needs
// the first four; the others are used where they are offered.
struct Globals {
  wl_compositor* compositor = nullptr;  // version 4
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;  // the first, up to version 5
  zwlr_layer_shell_v1* layerShell = nullptr;
  std::uint32_t layerShellVersion = 0;
  // wlroots up to 0.16: all input to one client.
  zwlr_input_inhibit_manager_v1* inhibitManager = nullptr;
  // The session lock, taken while the display ends only on the screensaver password.
  ext_session_lock_manager_v1* lockManager = nullptr;
  zxdg_output_manager_v1* xdgOutputManager = nullptr;
  // Buffers in the output's pixels on a fractional scale.
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;
};

// What the display says, after the program's name, when the compositor refuses it the input
// inhibitor or the session lock: a locker (or another display) has the input.
inline constexpr char kInputHeldElsewhere[] = "another program holds all input";

class Connection : public shared::AudioLoop {
 public:
  Connection();
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to `displayName` (empty: the default), binds the globals and lets what they tell of
  // themselves come (the outputs, the seat's devices, the keymap), the announcements going to
  // `registrar`; false with the reason (one line) when the display cannot be reached or the
  // compositor lacks what the display needs.
  bool Connect(const std::string& displayName, Registrar& registrar, std::string* why);

  wl_display* Display() const { return display_; }
  wl_registry* Registry() const { return registry_; }
  const Globals& Bound() const { return globals_; }
  bool Lost() const { return lost_; }

  // Sleeps until the connection has something or `untilNs` (monotonic, < 0: no end) passes;
  // reads and dispatches what came, then runs the sound's wake-ups and due delays. False when
  // the connection is gone.
  bool Pump(std::int64_t untilNs);
  // The wait wakes when `fd` is readable too (the ending signals' pipe, shared/signals.h).
  void AlsoWakeOn(int fd) { alsoWake_ = fd; }
  // After a failed libwayland call: the connection is lost when the display says so.
  void CheckConnection();
  // A round trip: what we asked has reached the compositor and what it answered is dispatched.
  // False (the connection lost, said once) when it fails.
  bool Roundtrip();
  // Says, in one line, that the compositor refused `what` (the input inhibitor, the lock).
  static void SayRefused(const char* what);

  // The sound's wake-ups and delays (shared::AudioLoop).
  void Awake(void (*fn)(void*), void* data) override;
  void After(double seconds, void (*fn)(void*), void* data) override;
  void Cancel(void (*fn)(void*), void* data) override;

 private:
  friend struct RegistryListener;
  void RunWakeUps();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Registrar* registrar_ = nullptr;
  Globals globals_;
  bool lost_ = false;
  // The sound's wake-ups from its audio thread come through a pipe the wait watches.
  int wakePipe_[2] = {-1, -1};
  int alsoWake_ = -1;
  struct Delayed {
    std::int64_t dueNs;
    void (*fn)(void*);
    void* data;
  };
  std::vector<Delayed> delayed_;  // the sound's, on the main thread
};

}  // namespace platform::wayland
