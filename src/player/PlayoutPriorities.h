#pragma once

#include "rtos/RtemsTypes.h"

class PlayerInterfaces;

// Real-time scheduling of the playout, where the process may have it. The
// pacing thread (the caller, main) and the sending task run SCHED_FIFO on
// the one CPU the pacer is on, the sending task above the pacer: a unit
// queued at its grid time preempts the pacer and goes out at once, where
// waking a task on an idle CPU would cost tens of microseconds and, on a
// virtual machine, at times milliseconds. The receiving task runs below the
// pacer on any CPU: it keeps nine units in stock and must never hold up a
// send. Where the host refuses, nothing changes and nothing is said.
class PlayoutPriorities {
public:
    // RTEMS priorities: time critical (the priority the interface creates
    // its task with), highest, normal.
    static constexpr rtems_task_priority SENDER_PRIORITY = 35;
    static constexpr rtems_task_priority PACER_PRIORITY = 40;
    static constexpr rtems_task_priority RECEIVER_PRIORITY = 120;

    // Once both interfaces' tasks run (the sending one starts with the
    // first unit), on the pacing thread. Answers whether real-time
    // scheduling is on.
    static bool Apply(PlayerInterfaces& aInterfaces);

    // Once the first unit has gone out: with real-time scheduling on, locks
    // the process's memory, so no page fault holds up a later wake-up.
    // Locking takes longer than all the rest of the way to the first
    // datagram, so that one does not wait for it.
    static void LockMemory();
};
