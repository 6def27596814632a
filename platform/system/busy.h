// Work a program does without waiting for anything (a count-down of its own): it processes no
// messages and takes no virtual time, so nothing else shows it. machine.ini's [Trace] Pauses=1
// makes each one write a "pause" record of the passes it made, for a test to see where and how
// long it ran; without it nothing is written and the trace is the same.
#pragma once

namespace platform::system {

void NoteBusyWork(int passes);

}  // namespace platform::system
