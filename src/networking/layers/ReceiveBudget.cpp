#include "networking/layers/ReceiveBudget.h"

#include "host/Clock.h"
#include "rtos/TaskWait.h"

namespace {

// Waits of 0 and of 0xFFFFFFFF ms have no end.
constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

} // namespace

ReceiveBudget::ReceiveBudget(uint32_t* apiuTimeout, uint32_t aiuIdleLimit)
    : cpiuTimeout(apiuTimeout)
    , ciuTotal(apiuTimeout != nullptr ? *apiuTimeout : 0)
    , cbDeadline(ciuTotal != 0 && ciuTotal != WAIT_FOREVER)
    , ciuIdleLimit(aiuIdleLimit)
{
}

bool ReceiveBudget::Continue(const uint64_t* apiuNowMicros)
{
    if (TaskWait::StopRequested())
        return false;
    if (cbDeadline && *cpiuTimeout == 0)
        cbDeadline = false; // taken below as a pause: nothing waits on it
    if (!cbDeadline)
        return ciuIdle < ciuIdleLimit;
    // The clock is read from the first read on: a call that ends before
    // it (or never waits) costs no read, and the first costs one.
    const uint64_t liuNow = apiuNowMicros != nullptr ? *apiuNowMicros : Clock::MonotonicMicros();
    if (!cbStarted) {
        cbStarted = true;
        ciuStartMicros = liuNow;
    }
    const uint64_t liuElapsedMs = (liuNow - ciuStartMicros) / 1000;
    if (liuElapsedMs >= ciuTotal)
        return false;
    *cpiuTimeout = uint32_t(ciuTotal - liuElapsedMs);
    return true;
}
