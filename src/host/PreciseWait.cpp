#include "host/PreciseWait.h"

#include "host/Clock.h"

#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

void PreciseWait::UntilMicros(uint64_t aiuDeadline)
{
    // The default timer slack of 50 us would be added to every sleep.
    thread_local bool tlbSlackSet = false;
    if (!tlbSlackSet) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        tlbSlackSet = true;
    }
    // Clock::MonotonicMicros reads CLOCK_MONOTONIC; the sleep below uses the
    // same clock, so its absolute deadline is comparable.
    uint64_t liuNow = Clock::MonotonicMicros();
    if (liuNow + SPIN_MICROS < aiuDeadline) {
        uint64_t liuWake = aiuDeadline - SPIN_MICROS;
        struct timespec lWake;
        lWake.tv_sec = static_cast<time_t>(liuWake / 1000000);
        lWake.tv_nsec = static_cast<long>((liuWake % 1000000) * 1000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &lWake, nullptr) == EINTR) {
        }
    }
    while (Clock::MonotonicMicros() < aiuDeadline) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}
