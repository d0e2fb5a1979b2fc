#include "player/HostPlayoutClock.h"

#include "host/Clock.h"

uint64_t HostPlayoutClock::NowMicros()
{
    return Clock::MonotonicMicros();
}

void HostPlayoutClock::WaitUntilMicros(uint64_t aiuMicros)
{
    cWait.UntilMicros(aiuMicros);
}
