#pragma once

#include <cstdint>

// The time the playout is paced by: microseconds of a monotonic clock, and
// a wait until a moment of it.
class PlayoutClock {
public:
    virtual ~PlayoutClock() = default;

    // Any thread.
    virtual uint64_t NowMicros() = 0;
    // Returns at or just after aiuMicros; at once when it has passed. Only
    // the thread that paces the playout waits.
    virtual void WaitUntilMicros(uint64_t aiuMicros) = 0;
};
