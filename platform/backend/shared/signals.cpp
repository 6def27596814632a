#include "platform/backend/shared/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/run/run.h"

namespace platform::shared {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches nothing but these: the pipe's write end and the note that a signal
// came, set while an EndingSignals is installed. They are the process's, as the signals are.
volatile sig_atomic_t wakeWriteEnd = -1;
volatile sig_atomic_t signalCame = 0;
struct sigaction previous[3];

void OnEndingSignal(int) {
  const int saved = errno;
  signalCame = 1;
  const int fd = wakeWriteEnd;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

EndingSignals::EndingSignals() {
  if (wakeWriteEnd >= 0) return;  // another is installed: it wakes the loop
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  signalCame = 0;
  wakeWriteEnd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = &OnEndingSignal;
  sigemptyset(&action.sa_mask);
  // A second signal of the kind finds the system's own disposition again.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &action, &previous[i]);
  installed_ = true;
}

EndingSignals::~EndingSignals() {
  if (installed_) {
    for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &previous[i], nullptr);
    wakeWriteEnd = -1;
  }
  for (int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

void EndingSignals::Drain() const {
  if (pipe_[0] < 0) return;
  char bytes[16];
  while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
}

bool Signalled() {
  return signalCame != 0;
}

void EndIfSignalled() {
  // The sound stops and the grabs go as the run is taken down.
  if (Signalled()) throw EndOfRun{0};
}

}  // namespace platform::shared
