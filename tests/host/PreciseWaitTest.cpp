#include "host/PreciseWait.h"

#include "host/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(PreciseWaitTest, NeverReturnsBeforeTheDeadline)
{
    // Below, inside and above the spin stretch.
    for (uint64_t liuWait : {uint64_t{50}, PreciseWait::SPIN_MICROS, uint64_t{3000}, uint64_t{20000}}) {
        SCOPED_TRACE(liuWait);
        uint64_t liuDeadline = Clock::MonotonicMicros() + liuWait;
        PreciseWait::UntilMicros(liuDeadline);
        uint64_t liuNow = Clock::MonotonicMicros();
        EXPECT_GE(liuNow, liuDeadline);
        EXPECT_LT(liuNow, liuDeadline + 200000); // loose: shared machine
    }
}

TEST(PreciseWaitTest, PassedDeadlineReturnsAtOnce)
{
    uint64_t liuStart = Clock::MonotonicMicros();
    PreciseWait::UntilMicros(liuStart - 1000);
    PreciseWait::UntilMicros(0);
    EXPECT_LT(Clock::MonotonicMicros(), liuStart + 100000);
}

} // namespace
