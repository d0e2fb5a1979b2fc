#pragma once

// Other programs the benchmark runs: whether they are installed, the load generator, stopping them.

#include <sys/types.h>

namespace playoutbench {

bool HaveProgram(const char* apszName);
// stress-ng on every core, its output thrown away.
pid_t StartStress();
// Signals a child (none when aiPid <= 0) and waits for it.
void StopChild(pid_t aiPid, int aiSignal);

} // namespace playoutbench
