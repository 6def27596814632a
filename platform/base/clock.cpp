/*
 * Reads the system clocks as plain 64-bit counts and sleeps to an absolute deadline on the same
 * monotonic clock that MonotonicNs reports.
 */
#include "platform/base/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

std::int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepUntilMonotonicNs(std::int64_t ns) {
  timespec t{};
  t.tv_sec = time_t(ns / 1000000000);
  t.tv_nsec = long(ns % 1000000000);
  // The call returns its error instead of setting errno. The deadline is absolute, so it can be
  // repeated unchanged after a signal.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

std::int64_t LocalTimeOfDayMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  // 01:02:03.450 gives 3723 * 1000 + 450 = 3723450.
  return (std::int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
         now.tv_nsec / 1000000;
}

}  // namespace platform
