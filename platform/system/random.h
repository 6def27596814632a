// The program's pseudo-random generator, reseeded from the time of day before each draw.
#pragma once

namespace platform {

// Seeds the generator from the time of day (ms since midnight).
void Randomize();
// A uniformly drawn integer from 0 to n - 1 (0 when n <= 0), without modulo bias.
int Random(int n);

}  // namespace platform
