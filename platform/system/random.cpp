#include "platform/system/random.h"

#include <random>

#include "platform/forms/ports.h"
#include "platform/run/run.h"

namespace platform {

void Randomize() {
  auto& run = CurrentRun();
  run.State().random.seed(std::uint32_t(run.Clock().TimeOfDayMs()));
}

int Random(int n) {
  if (n <= 0) return 0;
  std::uniform_int_distribution<int> pick(0, n - 1);
  return pick(CurrentRun().State().random);
}

}  // namespace platform
