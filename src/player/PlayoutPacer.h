#pragma once

#include <cstdint>

// Paces the sends on a 400 ms grid of the monotonic clock. The grid starts
// with the first send, which goes out at once; every later send waits for
// the next grid point, so neither the lateness of a wake-up nor the work of
// a pass accumulates: a long playout keeps exactly one unit per period. A
// send that comes late goes out at once and the grid stays where it was;
// one more than a period late (receive time-outs, long runs of skipped
// units) restarts the grid from now instead of catching up with a burst.
// The arithmetic only: the caller reads the clock and waits.
class PlayoutPacer {
public:
    static constexpr uint64_t PERIOD_MICROS = 400000;

    // True once the first send has been paced.
    bool HasStarted() const { return cbStarted; }
    // The grid point of the send NextDeadline answered last, also when the
    // grid was restarted from a late send: how late it is.
    uint64_t GridPoint() const { return ciuGridPoint; }

    // For a reading of the monotonic clock in microseconds just before a
    // send: answers the moment the send is due (aiuNow itself when it is
    // due already).
    uint64_t NextDeadline(uint64_t aiuNow)
    {
        if (!cbStarted) {
            cbStarted = true;
            ciuDeadline = aiuNow;
            ciuGridPoint = aiuNow;
        } else {
            ciuDeadline += PERIOD_MICROS;
            ciuGridPoint = ciuDeadline;
            if (aiuNow > ciuDeadline + PERIOD_MICROS) {
                // Too far behind to catch up: a new rhythm from now.
                ciuDeadline = aiuNow;
            }
        }
        return ciuDeadline > aiuNow ? ciuDeadline : aiuNow;
    }

    // Grid points that pass with nothing sent: the next send keeps to the
    // grid after them.
    void SkipPeriods(uint32_t aiuPeriods)
    {
        if (cbStarted) {
            ciuDeadline += aiuPeriods * PERIOD_MICROS;
        }
    }

private:
    bool cbStarted = false;
    uint64_t ciuDeadline = 0;
    uint64_t ciuGridPoint = 0;
};
