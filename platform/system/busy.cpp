/*
 * Adds a "pause" record to the current run's trace, or returns early when the machine's
 * tracePauses is off.
 */
#include "platform/system/busy.h"

#include "platform/base/trace.h"
#include "platform/machine/machine.h"
#include "platform/run/run.h"

namespace platform::system {

void NoteBusyWork(int passes) {
  auto& run = CurrentRun();
  if (!run.GetMachine().Facts().tracePauses) return;
  run.GetTrace().Record("pause", [&](JsonWriter& w) { w.Field("passes", passes); });
}

}  // namespace platform::system
