#pragma once

#include <cstdint>

// Blocking waits for code that may run inside an RTOS task. A task asked to
// suspend or be deleted must not stay blocked in a layer: these waits end
// early so the task can unwind to its loop and park at a check point.
// On a thread that is not a task they are plain waits.
class TaskWait {
public:
    // Sleeps for ms milliseconds. Returns false if the sleep ended early
    // because the calling task was asked to suspend or be deleted.
    static bool Sleep(uint32_t ms);

    // Waits until fd is readable (an error or hang-up on it counts, so the
    // read reports it) or timeoutMs has passed. 0 only checks; 0xFFFFFFFF
    // waits without limit. Returns 1 readable, 0 time-out, -1 interrupted
    // (suspend/delete) or error.
    static int WaitReadable(int fd, uint32_t timeoutMs);

    // Parks the calling task here while a suspend is pending; ends the
    // calling task's thread here if it was deleted. No effect elsewhere.
    // Call it at the top of a task's loop, holding no lock. The thread ends
    // by unwinding its stack, so no function between the body and this call
    // may be noexcept or swallow exceptions with catch (...).
    static void CheckPoint();

    // True when the calling task has a suspend or delete pending, so that a
    // failed wait can be told apart from a fault. False outside tasks.
    static bool StopRequested();
};
