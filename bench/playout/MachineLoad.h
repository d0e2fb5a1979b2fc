#pragma once

// What the machine and a process spend: CPU time, load average, the clock the figures use.

#include <sys/types.h>

namespace playoutbench {

// User plus system time of a process, in milliseconds.
double CpuMs(pid_t aiPid);
// CLOCK_MONOTONIC in milliseconds.
double NowMs();
double LoadAverage();

// Jiffies of all CPUs from /proc/stat: total, idle, steal.
struct CpuTimes {
    double mdTotal = 0, mdIdle = 0, mdSteal = 0;
};

CpuTimes ReadCpuTimes();

} // namespace playoutbench
