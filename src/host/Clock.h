#pragma once

#include <cstddef>
#include <cstdint>

// Time services of the host: a millisecond tick count, a finer monotonic
// clock and a plain sleep. Waits inside tasks use rtos/TaskWait instead.
class Clock {
public:
    // Milliseconds from the monotonic clock; wraps at 32 bits like the
    // host tick count the framework was written against.
    static uint32_t TickCount();
    static uint64_t MonotonicMicros();
    // Microseconds since 1970 by the calendar clock, which may jump.
    static uint64_t WallMicros();
    static void SleepMs(uint32_t aiuMilliseconds);
    // The local calendar time now, formatted as strftime does, into a
    // buffer of aiuSize bytes; answers the length (0 when it did not fit).
    static std::size_t FormatLocalTime(char* apszBuffer, std::size_t aiuSize, const char* apszFormat);
};
