#include "platform/system/random.h"

#include <random>

#include "platform/backend/backend.h"
#include "platform/machine/machine.h"

namespace platform {

void Randomize() {
  auto& machine = Machine::Get();
  machine.State().random.seed(std::uint32_t(machine.GetBackend().TimeOfDayMs()));
}

int Random(int n) {
  if (n <= 0) return 0;
  std::uniform_int_distribution<int> pick(0, n - 1);
  return pick(Machine::Get().State().random);
}

}  // namespace platform
