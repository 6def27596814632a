// The signals that end a run on the desktop and on Wayland: SIGTERM (`kill`, a session's logout,
// an idle watcher that ends its notifier for the locker), SIGINT and SIGHUP. The run ends as a
// script's end does, at once: the handler only notes the signal and writes a byte to a pipe that
// the back end's loop waits on, the loop wakes and throws EndOfRun{0}, and taking the run down
// stops the sound, lets the grabs go and closes the windows. Nothing polls.
//
// A second signal of the same kind ends the process the system's way: the first one may have come
// while the program is busy outside its loop (a print job that hangs, say).
#pragma once

namespace platform::shared {

class EndingSignals {
 public:
  // Installs the handlers (one set for the process: one EndingSignals at a time).
  EndingSignals();
  // The signals' dispositions as they were.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // The pipe's read end, for the loop's wait: readable from the first signal on (-1 when no pipe
  // could be made; the signals then end the process the system's way).
  int WakeFd() const { return pipe_[0]; }
  // Empties the pipe (the loop then ends the run: EndIfSignalled).
  void Drain() const;

 private:
  int pipe_[2] = {-1, -1};
  bool installed_ = false;
};

// On the main thread, after a wait: whether one of the signals came, and, when one did, the end of
// the run (EndOfRun{0}).
bool Signalled();
void EndIfSignalled();

}  // namespace platform::shared
