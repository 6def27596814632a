// The program's pseudo-random generator, seeded from the time of day.
#pragma once

namespace platform::system {

// Seeds the generator from the time of day (ms since midnight) when the time has changed since
// it was last seeded; otherwise the generator goes on. Draws made while the clock stands still
// (several in one tick) are then successive draws, not the same draw again.
void Randomize();
// A uniformly drawn integer from 0 to n - 1 (0 when n <= 0), without modulo bias.
int Random(int n);

}  // namespace platform::system
