#include "networking/layers/MessageThrottle.h"

#include "host/Clock.h"

bool MessageThrottle::Allow()
{
    const uint64_t liuNow = Clock::MonotonicMicros();
    if (cbPrinted && liuNow - ciuLastMicros < INTERVAL_MICROS)
        return false;
    cbPrinted = true;
    ciuLastMicros = liuNow;
    return true;
}
