#pragma once

#include <cstdint>

// Blocking waits for code that may run inside an RTOS task. On a thread that
// is not a task they are plain waits.
//
// Stopping a task. Suspend and delete are requests that the task carries out
// itself, at a check point or in a wait made through this layer: every wait
// of the layer (these, rtems_task_wake_after and rtems_task_wake_when, and
// rtems_semaphore_obtain with the rtemsTask and rtemsSemaphore wrappers on
// them) takes part, so suspend and delete return for every task that waits
// through the layer, whether or not its body calls CheckPoint().
//  - A pending request ends one wait early: the wait the task is in when it
//    comes, or else the next one the task makes. That wait answers
//    "interrupted" (Sleep false, WaitReadable -1, a semaphore obtain
//    RTEMS_INTERNAL_ERROR; wake_after and wake_when answer as always), so
//    that a body can unwind through its layers to its check point and park
//    there, holding nothing, before the caller frees what it used.
//  - A wait that begins after that, while the same request is still pending,
//    is where the task stops: a suspend parks it right there until resumed,
//    after which the wait goes ahead; a delete ends its thread there by
//    unwinding its stack, as a task that deletes itself does.
// So code that runs in a task whose objects are freed under it when it is
// suspended (the DCP interface's layers) must make no further wait after an
// interrupted one before it is back at its check point. A task that never
// waits through the layer and never calls CheckPoint() (a pure busy loop)
// is the one task that cannot be stopped.
class TaskWait {
public:
    // Sleeps for ms milliseconds. Returns false if the sleep ended early
    // because the calling task was asked to suspend or be deleted.
    static bool Sleep(uint32_t ms);

    // Gives up the rest of the time slice. Returns false, without yielding,
    // when the calling task has a suspend or delete pending.
    static bool Yield();

    // Waits until fd is readable (an error or hang-up on it counts, so the
    // read reports it) or timeoutMs has passed. 0 only checks; 0xFFFFFFFF
    // waits without limit. Returns 1 readable, 0 time-out, -1 interrupted
    // (suspend/delete) or error.
    static int WaitReadable(int fd, uint32_t timeoutMs);

    // Parks the calling task here while a suspend is pending; ends the
    // calling task's thread here if it was deleted. No effect elsewhere.
    // Call it at the top of a task's loop, holding no lock. The thread ends
    // by unwinding its stack, so no function between the body and this call
    // (or a wait, see above) may be noexcept or swallow exceptions with
    // catch (...).
    static void CheckPoint();

    // True when the calling task has a suspend or delete pending, so that a
    // failed wait can be told apart from a fault. False outside tasks.
    static bool StopRequested();

    // True on a thread that is a task, whose waits a suspend or delete may
    // end; elsewhere a wait may as well be the blocking call itself.
    static bool InTask();

    // While one lives, the waits of the thread that made it are neither
    // ended early nor a place to stop. Only for a wait on a lock that is
    // held for a moment by code that never waits while holding it, where
    // giving up the wait would lose work.
    class Uninterrupted {
    public:
        Uninterrupted();
        ~Uninterrupted();
        Uninterrupted(const Uninterrupted&) = delete;
        Uninterrupted& operator=(const Uninterrupted&) = delete;
    };
};
