#include "player/PlayoutPacer.h"

#include "host/Clock.h"

uint64_t PlayoutPacer::Pause()
{
    uint64_t liuDeadline = NextDeadline(Clock::MonotonicMicros());
    cWait.UntilMicros(liuDeadline);
    return liuDeadline;
}
