/*
 * Seeds and draws from one generator, kept with its last seed time in the current run's state.
 */
#include "platform/system/random.h"

#include <random>

#include "platform/forms/ports.h"
#include "platform/run/run.h"

namespace platform::system {

void Randomize() {
  auto& run = CurrentRun();
  auto& state = run.State();
  const std::int64_t now = run.Clock().TimeOfDayMs();
  if (now == state.randomSeedTime) return;
  state.random.seed(std::uint32_t(now));
  state.randomSeedTime = now;
}

int Random(int n) {
  if (n <= 0) return 0;
  // Both bounds are inclusive: n = 6 draws 0 to 5.
  std::uniform_int_distribution<int> pick(0, n - 1);
  return pick(CurrentRun().State().random);
}

}  // namespace platform::system
