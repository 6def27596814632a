/*
 * Binds the compositor's globals and runs the wait that drives the back end. Connect installs the
 * registry listener and makes round trips until the globals and their first events are in; the
 * listener fills globals_ and forwards seats and outputs to the registrar. Pump then does each
 * turn in a fixed order: dispatch what is queued, flush requests, sleep, read, dispatch, and run
 * callbacks. Other threads reach the loop through the wake-up pipe, while the list of delays has
 * no lock and belongs to the main thread. Failures meet in lost_, which once set makes Pump and
 * Roundtrip return at once.
 */
#include "platform/backend/wayland/connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/backend/wayland/listeners.h"
#include "platform/base/clock.h"
#include "platform/base/install.h"

namespace platform::wayland {

namespace {

// The formats can be ignored because the buffers use XRGB8888, which the protocol obliges every
// compositor to take.
void ShmFormat(void*, wl_shm*, std::uint32_t) {}

const wl_shm_listener kShmListener = [] {
  wl_shm_listener l{};
  l.format = ShmFormat;
  return l;
}();

// libwayland's own lines (a protocol error, as it reads it): the connection says its own, one.
void QuietLog(const char*, va_list) {}

// Travels through the pipe as raw bytes. The pointers hold because both ends are in this process,
// but `data` must live until the record is read.
struct WakeUp {
  void (*fn)(void*);
  void* data;
};

}  // namespace

// Stands outside the unnamed namespace because Connection names it as a friend, which gives it
// globals_ and registrar_.
struct RegistryListener {
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    Globals& g = c->globals_;
    const std::string_view what = interface;
    // Binds at the lower of the two versions: a seat offered at 7 is bound at 5, one offered at 3
    // stays at 3.
    auto bind = [&](const wl_interface* iface, std::uint32_t most) {
      return wl_registry_bind(registry, name, iface, std::min(version, most));
    };
    // An older wl_compositor is left unbound, so that Connect reports it as missing.
    if (what == wl_compositor_interface.name && version >= 4) {
      g.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (what == wl_shm_interface.name) {
      g.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
      wl_shm_add_listener(g.shm, &kShmListener, c);
    } else if (what == wl_seat_interface.name && !g.seat) {
      g.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
      c->registrar_->SeatBound(g.seat);
    } else if (what == zwlr_layer_shell_v1_interface.name) {
      // Kept for the destructor, which must know whether the bound version has a destroy request.
      g.layerShellVersion = std::min(version, 4u);
      g.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (what == zwlr_input_inhibit_manager_v1_interface.name) {
      g.inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(
          bind(&zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (what == ext_session_lock_manager_v1_interface.name) {
      g.lockManager = static_cast<ext_session_lock_manager_v1*>(
          bind(&ext_session_lock_manager_v1_interface, 1));
    } else if (what == wp_viewporter_interface.name) {
      g.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (what == wp_fractional_scale_manager_v1_interface.name) {
      g.fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
          bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (what == zxdg_output_manager_v1_interface.name) {
      g.xdgOutputManager =
          static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
      // Globals come in no fixed order, so outputs announced before this manager have to be
      // attached to it now.
      c->registrar_->XdgOutputManagerBound();
    } else if (what == wl_output_interface.name) {
      // This is called from libwayland's C code, which an exception must not unwind through.
      try {
        c->registrar_->OutputAnnounced(name, version);
      } catch (...) {
        SayDropped("an output the compositor announced");
      }
    }
  }

  static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    try {
      static_cast<Connection*>(data)->registrar_->GlobalRemoved(name);
    } catch (...) {
      SayDropped("the removal of a global (an output)");
    }
  }
};

namespace {

const wl_registry_listener kRegistryListener = [] {
  wl_registry_listener l{};
  l.global = RegistryListener::Global;
  l.global_remove = RegistryListener::GlobalRemove;
  return l;
}();

}  // namespace

Connection::Connection() {
  // Non-blocking at both ends: the audio thread does not stall in write, and the reader can drain
  // the pipe until it is empty.
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

Connection::~Connection() {
  for (int fd : wakePipe_)
    if (fd >= 0) close(fd);
  // Without a display nothing was bound, so there is nothing to destroy.
  if (!display_) return;
  Globals& g = globals_;
  if (g.seat) wl_seat_destroy(g.seat);
  if (g.inhibitManager) zwlr_input_inhibit_manager_v1_destroy(g.inhibitManager);
  if (g.lockManager) ext_session_lock_manager_v1_destroy(g.lockManager);
  if (g.viewporter) wp_viewporter_destroy(g.viewporter);
  if (g.fractionalScale) wp_fractional_scale_manager_v1_destroy(g.fractionalScale);
  if (g.xdgOutputManager) zxdg_output_manager_v1_destroy(g.xdgOutputManager);
  if (g.layerShell) {
    // The destroy request exists from version 3 on; below that only the client's own proxy is
    // freed.
    if (g.layerShellVersion >= 3)
      zwlr_layer_shell_v1_destroy(g.layerShell);
    else
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(g.layerShell));
  }
  if (g.shm) wl_shm_destroy(g.shm);
  if (g.compositor) wl_compositor_destroy(g.compositor);
  if (registry_) wl_registry_destroy(registry_);
  // Sends the destroy requests queued above before the socket closes.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

bool Connection::Connect(const std::string& displayName, Registrar& registrar, std::string* why) {
  // Set before connecting, so that a failed connect is silenced too and the reason in `why` is the
  // one line.
  wl_log_set_handler_client(QuietLog);
  display_ = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
  if (!display_) {
    *why = "cannot connect to the Wayland display '" + displayName + "' (WAYLAND_DISPLAY)";
    return false;
  }
  registrar_ = &registrar;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, then what they tell of themselves (outputs, the seat's devices, the keymap).
  for (int i = 0; i < 3; ++i)
    if (wl_display_roundtrip(display_) < 0) {
      *why = "the Wayland display '" + displayName + "' closed the connection";
      return false;
    }
  const Globals& g = globals_;
  std::vector<std::string> missing;
  if (!g.compositor) missing.push_back("wl_compositor 4");
  if (!g.shm) missing.push_back("wl_shm");
  if (!g.seat) missing.push_back("wl_seat");
  if (!g.layerShell) missing.push_back("zwlr_layer_shell_v1");
  if (!missing.empty()) {
    std::string list;
    // Puts the separator before all but the first name: "wl_shm, wl_seat".
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    *why = "the Wayland compositor does not offer " + list;
    return false;
  }
  return true;
}

void Connection::Awake(void (*fn)(void*), void* data) {
  // One write of less than PIPE_BUF bytes: whole, whichever thread writes.
  const WakeUp w{fn, data};
  if (wakePipe_[1] >= 0) (void)!write(wakePipe_[1], &w, sizeof w);
}

void Connection::After(double seconds, void (*fn)(void*), void* data) {
  // 0.5 seconds become 500000000 ns on top of the monotonic clock. Nothing needs waking, since
  // Pump looks through the list before it sleeps.
  delayed_.push_back(Delayed{MonotonicNs() + std::int64_t(seconds * 1e9), fn, data});
}

void Connection::Cancel(void (*fn)(void*), void* data) {
  // Function and data together identify a delay. Several with the same pair all go, and no match
  // leaves the list as it was.
  delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(),
                                [&](const Delayed& d) { return d.fn == fn && d.data == data; }),
                 delayed_.end());
}

void Connection::RunWakeUps() {
  if (wakePipe_[0] >= 0) {
    WakeUp w{};
    // An empty pipe makes read return -1, which ends the loop.
    while (read(wakePipe_[0], &w, sizeof w) == ssize_t(sizeof w))
      if (w.fn) w.fn(w.data);
  }
  // What is due of the delays, each once; one may ask for another meanwhile.
  const std::int64_t now = MonotonicNs();
  // Due entries leave delayed_ before any callback runs, because After or Cancel called from one
  // would invalidate the iterator. A delay added meanwhile waits for the next Pump, even one of
  // zero seconds.
  std::vector<Delayed> due;
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (it->dueNs <= now) {
      due.push_back(*it);
      it = delayed_.erase(it);
    } else {
      ++it;
    }
  }
  for (const Delayed& d : due) d.fn(d.data);
}

void Connection::CheckConnection() {
  // Returning when already lost keeps the message to a single line.
  if (lost_ || !display_) return;
  const int error = wl_display_get_error(display_);
  if (error == 0) return;
  lost_ = true;
  const wl_interface* iface = nullptr;
  std::uint32_t id = 0;
  const std::uint32_t code = wl_display_get_protocol_error(display_, &iface, &id);
  // A protocol error raised on the inhibit manager is how a compositor says that another client
  // holds the inhibitor, so it is reported as a refusal.
  if (error == EPROTO && iface && std::string_view(iface->name) == "zwlr_input_inhibit_manager_v1")
    SayRefused("the input inhibitor");
  else if (error == EPROTO && iface)
    std::fprintf(stderr, "%s: the Wayland compositor ended the connection (%s error %u)\n",
                 ProgramName(), iface->name, code);
  else
    std::fprintf(stderr, "%s: the Wayland connection was lost: %s\n", ProgramName(),
                 std::strerror(error));
}

void Connection::SayRefused(const char* what) {
  std::fprintf(stderr, "%s: %s (the Wayland compositor refused %s)\n", ProgramName(),
               kInputHeldElsewhere, what);
}

bool Connection::Roundtrip() {
  if (lost_) return false;
  if (wl_display_roundtrip(display_) >= 0) return true;
  CheckConnection();
  // The round trip failed though the display records no error; the connection still counts as
  // lost.
  if (!lost_) {
    lost_ = true;
    std::fprintf(stderr, "%s: the Wayland connection was lost\n", ProgramName());
  }
  return false;
}

bool Connection::Pump(std::int64_t untilNs) {
  if (lost_) return false;
  // Fails while events are still queued. They must be dispatched first, or the wait could sleep on
  // events that were already read. Once it succeeds, a read or a cancel has to follow.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) {
      CheckConnection();
      return false;
    }
  }
  // Everything we asked goes out first; a full socket waits for room.
  while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
    pollfd out{wl_display_get_fd(display_), POLLOUT, 0};
    poll(&out, 1, 100);
  }
  std::int64_t until = untilNs;
  // Takes the earliest time, with negative as none: from -1, delays due at 900 and 700 give 900
  // and then 700.
  for (const Delayed& d : delayed_)
    if (until < 0 || d.dueNs < until) until = d.dueNs;
  pollfd fds[3] = {
      {wl_display_get_fd(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {alsoWake_, POLLIN, 0}};
  // poll skips negative descriptors, so a count of 3 also works when the wake-up pipe could not be
  // made.
  const nfds_t count = alsoWake_ >= 0 ? 3 : wakePipe_[0] >= 0 ? 2 : 1;
  int ready = 0;
  for (;;) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (until >= 0) {
      // Worked out afresh on each pass, so that a signal does not lengthen the wait. 1500000000 ns
      // left become 1 s and 500000000 ns; a time already past gives 0 and poll returns at once.
      const std::int64_t left = std::max<std::int64_t>(0, until - MonotonicNs());
      wait.tv_sec = time_t(left / 1000000000);
      wait.tv_nsec = long(left % 1000000000);
      timeout = &wait;
    }
    ready = ppoll(fds, count, timeout, nullptr);
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    if (wl_display_read_events(display_) < 0) {
      CheckConnection();
      if (lost_) return false;
    }
  } else {
    // Gives up the read announced by wl_display_prepare_read, as when only the pipe or the timeout
    // ended the wait.
    wl_display_cancel_read(display_);
  }
  // Looked at after the read, so that a last protocol error has been taken in.
  if (fds[0].revents & (POLLHUP | POLLERR)) {
    // What the compositor said before it hung up (a protocol error) is the line to say.
    CheckConnection();
    if (lost_) return false;
    lost_ = true;
    std::fprintf(stderr, "%s: the Wayland connection was lost\n", ProgramName());
    return false;
  }
  // Runs the listeners on the events just read, before the wake-ups and delays get their turn.
  if (wl_display_dispatch_pending(display_) < 0) {
    CheckConnection();
    return false;
  }
  RunWakeUps();
  return true;
}

}  // namespace platform::wayland
