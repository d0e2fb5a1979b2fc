#include "player/PlayoutPacer.h"

#include "host/Clock.h"
#include "host/PreciseWait.h"

uint64_t PlayoutPacer::Pause()
{
    uint64_t liuDeadline = NextDeadline(Clock::MonotonicMicros());
    PreciseWait::UntilMicros(liuDeadline);
    return liuDeadline;
}
