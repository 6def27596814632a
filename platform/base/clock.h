// The real clocks the desktop back ends run on (the headless one keeps a virtual clock).
#pragma once

#include <cstdint>

namespace platform {

// The monotonic clock, in nanoseconds.
std::int64_t MonotonicNs();

// Sleeps until the monotonic clock reads `ns`; a signal does not cut the sleep short.
void SleepUntilMonotonicNs(std::int64_t ns);

// Milliseconds since local midnight, by the wall clock.
std::int64_t LocalTimeOfDayMs();

}  // namespace platform
