#include "host/PreciseWait.h"

#include "host/Clock.h"
#include "host/RealTime.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>

namespace {

uint64_t HostNow(void*)
{
    return Clock::MonotonicMicros();
}

void HostSleepUntil(void*, uint64_t aiuMicros)
{
    // The default timer slack of 50 us would be added to every sleep.
    thread_local bool tlbSlackSet = false;
    if (!tlbSlackSet) {
        RealTime::SetTimerSlack(1);
        tlbSlackSet = true;
    }
    // Clock::MonotonicMicros reads CLOCK_MONOTONIC; this sleep uses the same
    // clock, so its absolute deadline is comparable.
    struct timespec lWake;
    lWake.tv_sec = static_cast<time_t>(aiuMicros / 1000000);
    lWake.tv_nsec = static_cast<long>((aiuMicros % 1000000) * 1000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &lWake, nullptr) == EINTR) {
    }
}

} // namespace

PreciseWait::PreciseWait() : PreciseWait(Host{&HostNow, &HostSleepUntil, nullptr})
{
}

PreciseWait::PreciseWait(const Host& aHost) : cHost(aHost)
{
    // A full window of the start margin: the margin only comes down once
    // WINDOW wake-ups have shown it may.
    std::fill(std::begin(cLateness), std::end(cLateness), static_cast<uint32_t>(START_MARGIN_MICROS - HEADROOM_MICROS));
}

void PreciseWait::NoteLateness(uint64_t aiuMicros)
{
    cLateness[ciuNext] = static_cast<uint32_t>(std::min<uint64_t>(aiuMicros, MAX_MARGIN_MICROS));
    ciuNext = (ciuNext + 1) % WINDOW;
    const uint64_t liuWorst = *std::max_element(std::begin(cLateness), std::end(cLateness));
    ciuMargin = std::clamp<uint64_t>(liuWorst + HEADROOM_MICROS, MIN_MARGIN_MICROS, MAX_MARGIN_MICROS);
}

void PreciseWait::UntilMicros(uint64_t aiuDeadline)
{
    const uint64_t liuNow = cHost.mNow(cHost.mpContext);
    if (liuNow + ciuMargin < aiuDeadline) {
        const uint64_t liuWake = aiuDeadline - ciuMargin;
        cHost.mSleepUntil(cHost.mpContext, liuWake);
        const uint64_t liuWoke = cHost.mNow(cHost.mpContext);
        NoteLateness(liuWoke > liuWake ? liuWoke - liuWake : 0);
    }
    while (cHost.mNow(cHost.mpContext) < aiuDeadline) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}
