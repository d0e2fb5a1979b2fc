#pragma once

#include "host/PreciseWait.h"
#include "player/PlayoutClock.h"

// The host's monotonic clock, waited on to a few microseconds.
class HostPlayoutClock final : public PlayoutClock {
public:
    uint64_t NowMicros() override;
    void WaitUntilMicros(uint64_t aiuMicros) override;

private:
    // Its margin adapts to the wake-ups of the pacing thread.
    PreciseWait cWait;
};
