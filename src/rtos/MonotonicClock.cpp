#include "rtos/MonotonicClock.h"

#include "host/Clock.h"
#include "rtos/TaskWait.h"

#include <algorithm>

namespace {

class HostMonotonicClock final : public MonotonicClock {
public:
    uint64_t NowMs() override { return Clock::MonotonicMicros() / 1000; }
    bool SleepUntilMs(uint64_t aiuDeadlineMs) override
    {
        const uint64_t liuNow = NowMs();
        const uint64_t liuLeft = aiuDeadlineMs > liuNow ? aiuDeadlineMs - liuNow : 0;
        return TaskWait::Sleep(static_cast<uint32_t>(std::min<uint64_t>(liuLeft, UINT32_MAX - 1)));
    }
    // A pause of a given length waits exactly that long, as it always did.
    bool SleepForMs(uint32_t aiuMilliseconds) override { return TaskWait::Sleep(aiuMilliseconds); }
};

class UnpacedClock final : public MonotonicClock {
public:
    uint64_t NowMs() override { return MonotonicClock::Host().NowMs(); }
    bool SleepUntilMs(uint64_t) override { return true; }
    bool SleepForMs(uint32_t) override { return true; }
};

} // namespace

MonotonicClock& MonotonicClock::Host()
{
    // Never destroyed: threads that live to the end of the process (the
    // name-resolution daemon's) read it while static objects are destroyed.
    static HostMonotonicClock* const spHost = new HostMonotonicClock;
    return *spHost;
}

MonotonicClock& MonotonicClock::Unpaced()
{
    static UnpacedClock* const spUnpaced = new UnpacedClock;
    return *spUnpaced;
}
