#pragma once

#include <cstdint>

// The time a stack (and the name-resolution daemon) goes by: a monotonic
// millisecond count and a sleep until a point of it. Each user is handed
// one; the host's clock unless a test or a tool gives another (a capture
// read or written runs on the capture's own time). Nothing in the process
// replaces the clock of everyone at once.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;

    virtual uint64_t NowMs() = 0;
    // Returns at aiuDeadlineMs or later. False when the sleep ended early
    // because the calling task must suspend or be deleted (see TaskWait).
    virtual bool SleepUntilMs(uint64_t aiuDeadlineMs) = 0;
    // The same for a length of time from now.
    virtual bool SleepForMs(uint32_t aiuMilliseconds) { return SleepUntilMs(NowMs() + aiuMilliseconds); }

    // The host's monotonic clock with the task-aware sleep; one object,
    // without state, shared by the process.
    static MonotonicClock& Host();
    // The host's time without its pauses: every sleep returns at once, for
    // a stack that writes a file, where spreading packets out buys nothing.
    static MonotonicClock& Unpaced();
};
