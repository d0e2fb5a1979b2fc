#pragma once

#include <cstdint>

// Waits for a moment of the monotonic clock (Clock::MonotonicMicros) with
// a precision of a few microseconds: the kernel's timer wake-up varies by
// about a tenth of a millisecond, so the wait sleeps until shortly before
// the deadline and spins through the last stretch.
class PreciseWait {
public:
    // Time spun before a deadline; the cost is about this much CPU per wait.
    static constexpr uint64_t SPIN_MICROS = 250;

    // Returns at or just after the deadline; at once if it has passed.
    static void UntilMicros(uint64_t aiuDeadline);
};
