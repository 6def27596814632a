#include "platform/system/random.h"

#include <random>

#include "platform/backend/backend.h"
#include "platform/machine/machine.h"

namespace platform {

void Randomize() {
  auto& machine = Machine::Get();
  auto& state = machine.State();
  const std::int64_t now = machine.GetBackend().TimeOfDayMs();
  if (now == state.randomSeedTime) return;
  state.random.seed(std::uint32_t(now));
  state.randomSeedTime = now;
}

int Random(int n) {
  if (n <= 0) return 0;
  std::uniform_int_distribution<int> pick(0, n - 1);
  return pick(Machine::Get().State().random);
}

}  // namespace platform
