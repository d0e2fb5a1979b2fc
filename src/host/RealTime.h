#pragma once

#include <cstddef>

#include <sched.h>

// Real-time scheduling (SCHED_FIFO) and locked memory, for the threads that
// must wake on time. All of it is optional: where the host refuses, the
// threads stay as they were and nothing is reported.
class RealTime {
public:
    // Highest SCHED_FIFO priority the process may take: the system's maximum
    // with CAP_SYS_NICE, else the RLIMIT_RTPRIO soft limit; 0 when none.
    static int MaxPriority();

    // Turns real-time mode on for the process when it may take at least
    // aiNeeded priority levels: from then on threads made by HostThread
    // start time-shared on every CPU the process had, whatever their
    // creator runs at. Answers whether the mode is on.
    static bool Enable(int aiNeeded);
    static bool Active();

    // Locks the process's memory, present and future, where that cannot run
    // into a limit; answers whether it did. Apart from Enable because it
    // takes longer than a program's way to its first send: a program locks
    // once it is under way.
    static bool LockMemory();

    // SCHED_FIFO at aiPriority (1..99) for the calling thread; 0 gives the
    // time-shared policy back. False when refused.
    static bool SetCurrentThread(int aiPriority);

    // Keeps the calling thread on the CPU it runs on now; answers that CPU,
    // or -1 when refused.
    static int PinCurrentThread();

    // The CPUs the process could use when the mode was turned on.
    static const cpu_set_t& ProcessCpus();

    // Timer slack of the calling thread; the kernel's default of 50 us would
    // be added to every sleep.
    static void SetTimerSlack(unsigned long aiuNanoseconds);
};
