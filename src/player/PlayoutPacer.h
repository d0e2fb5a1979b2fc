#pragma once

#include "host/PreciseWait.h"

#include <cstdint>

// Paces the sends on a 400 ms grid of the monotonic clock. Each pause ends
// on the next grid point, so neither the lateness of a wake-up nor the work
// of a pass accumulates: a long playout keeps exactly one unit per period.
// The first pause is one period; a pass that ends late has a shorter pause.
// After a stall longer than a period (receive time-outs, long runs of
// skipped units) the grid restarts from now instead of catching up with a
// burst of sends.
class PlayoutPacer {
public:
    static constexpr uint64_t PERIOD_MICROS = 400000;

    // True once the first unit has been paced.
    bool HasStarted() const { return cbStarted; }

    // The pause after a send: waits for the next grid point and answers it.
    uint64_t Pause();

    // The grid step on its own, for a reading of the monotonic clock in
    // microseconds: answers the moment the pause should end (aiuNow itself
    // when there is no pause).
    uint64_t NextDeadline(uint64_t aiuNow)
    {
        if (!cbStarted) {
            cbStarted = true;
            ciuDeadline = aiuNow + PERIOD_MICROS;
        } else {
            ciuDeadline += PERIOD_MICROS;
            if (aiuNow > ciuDeadline + PERIOD_MICROS) {
                // Too far behind to catch up: a new rhythm from now.
                ciuDeadline = aiuNow + PERIOD_MICROS;
            }
        }
        return ciuDeadline > aiuNow ? ciuDeadline : aiuNow;
    }

    // The wait's margin adapts to the wake-ups of the thread that pauses.
    const PreciseWait& Wait() const { return cWait; }

private:
    PreciseWait cWait;
    bool cbStarted = false;
    uint64_t ciuDeadline = 0;
};
