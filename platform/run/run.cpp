#include "platform/run/run.h"

#include <stdexcept>

#include "platform/base/trace.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {
ProgramRun* theRun = nullptr;
}

ProgramRun::ProgramRun(std::unique_ptr<Machine> machine, std::unique_ptr<Trace> trace,
                       BackendPorts ports, std::shared_ptr<void> backend)
    : machine_(std::move(machine)),
      trace_(std::move(trace)),
      ports_(ports),
      backend_(std::move(backend)),
      previous_(theRun) {
  theRun = this;
}

ProgramRun::~ProgramRun() {
  // The back end goes first: it may still hold windows and sounds of the machine's program.
  // Nothing is timed by its clock after that.
  trace_->SetClock(nullptr);
  backend_.reset();
  machine_->RemoveWindowEntries();
  trace_->Flush();
  theRun = previous_;
}

ProgramRun& CurrentRun() {
  if (!theRun) throw std::logic_error("the platform is used before a program's run was opened");
  return *theRun;
}

bool HasCurrentRun() {
  return theRun != nullptr;
}

}  // namespace platform
