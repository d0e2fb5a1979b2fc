#pragma once

#include <cstdint>

// What one Receive may spend before it gives control back, for a layer that
// reads several units from below per call.
//
// When the layers below wait on the time-out (UDP), *apiuTimeout is the
// wait of the whole call: before each read the budget sets it to what is
// left, so the layers above, which pass the same value, see what is left
// too, and the call ends when nothing is. A layer below that takes the
// value as a pause instead (a file) sets it to 0; from then on nothing
// waits, and a bound on units in a row that made no progress ends the call
// (a looping recording that never completes a packet must not spin). The
// task's stop request ends the call at once either way.
class ReceiveBudget {
public:
    ReceiveBudget(uint32_t* apiuTimeout, uint32_t aiuIdleLimit);

    // Before each read from below: false when the call must end.
    // apiuNowMicros: the host's monotonic time, when the caller has just
    // read it, to spare a second read.
    bool Continue(const uint64_t* apiuNowMicros = nullptr);
    // After each unit read: whether it took anything forward.
    void Progress() { ciuIdle = 0; }
    void Idle() { ++ciuIdle; }

private:
    uint32_t* cpiuTimeout;
    uint32_t ciuTotal;
    uint64_t ciuStartMicros = 0;
    bool cbStarted = false;
    bool cbDeadline;
    uint32_t ciuIdle = 0;
    uint32_t ciuIdleLimit;
};
