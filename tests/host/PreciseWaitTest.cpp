/*
 * Tests that PreciseWait never returns before its deadline and adapts its margin, the time before
 * the deadline at which it asks to be woken so that it can spin through the rest. The first two
 * tests use the real clock with loose upper limits. The others plug in FakeHost, whose scripted
 * late wake-ups make the margin exactly predictable.
 */
#include "host/PreciseWait.h"

#include "host/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kWindow = PreciseWait::WINDOW;
constexpr uint64_t kHeadroom = PreciseWait::HEADROOM_MICROS;

TEST(PreciseWaitTest, NeverReturnsBeforeTheDeadline)
{
    // Below, inside and above the spin stretch.
    PreciseWait lWait;
    for (uint64_t liuWait : {uint64_t{50}, PreciseWait::START_MARGIN_MICROS, uint64_t{3000}, uint64_t{20000}}) {
        SCOPED_TRACE(liuWait);
        uint64_t liuDeadline = Clock::MonotonicMicros() + liuWait;
        lWait.UntilMicros(liuDeadline);
        uint64_t liuNow = Clock::MonotonicMicros();
        EXPECT_GE(liuNow, liuDeadline);
        EXPECT_LT(liuNow, liuDeadline + 200000); // loose: shared machine
    }
}

TEST(PreciseWaitTest, PassedDeadlineReturnsAtOnce)
{
    PreciseWait lWait;
    uint64_t liuStart = Clock::MonotonicMicros();
    // One deadline a millisecond in the past and one at zero: the time left would be negative, and
    // in unsigned arithmetic that wraps to a huge wait.
    lWait.UntilMicros(liuStart - 1000);
    lWait.UntilMicros(0);
    EXPECT_LT(Clock::MonotonicMicros(), liuStart + 100000);
}

// A clock that every reading moves on by a microsecond (so the spin ends)
// and a sleep that wakes as late as the script says.
struct FakeHost {
    uint64_t miuNow = 1000000;
    std::vector<uint64_t> mLateness; // per sleep; 0 once the script ends
    size_t miuSleeps = 0;
    std::vector<uint64_t> mWakeRequests;

    static uint64_t Now(void* apSelf)
    {
        auto* lpSelf = static_cast<FakeHost*>(apSelf);
        return lpSelf->miuNow++;
    }
    static void SleepUntil(void* apSelf, uint64_t aiuMicros)
    {
        auto* lpSelf = static_cast<FakeHost*>(apSelf);
        // Records the time asked for, not the time of waking, so that tests can compare it with
        // the deadline less the margin.
        lpSelf->mWakeRequests.push_back(aiuMicros);
        const uint64_t liuLate = lpSelf->miuSleeps < lpSelf->mLateness.size() ? lpSelf->mLateness[lpSelf->miuSleeps] : 0;
        ++lpSelf->miuSleeps;
        // The maximum keeps the clock from running backwards when the requested time has already
        // passed.
        lpSelf->miuNow = std::max(lpSelf->miuNow, aiuMicros + liuLate);
    }
    // The result holds a pointer to this object, so the FakeHost must outlive the PreciseWait and
    // stay in place; the tests declare it first.
    PreciseWait::Host Host() { return {&Now, &SleepUntil, this}; }
};

std::vector<uint64_t> Repeat(uint64_t aiuValue, size_t aiuCount)
{
    return std::vector<uint64_t>(aiuCount, aiuValue);
}

std::vector<uint64_t> Join(std::vector<uint64_t> aFirst, const std::vector<uint64_t>& aSecond)
{
    aFirst.insert(aFirst.end(), aSecond.begin(), aSecond.end());
    return aFirst;
}

TEST(PreciseWaitTest, MarginFollowsTheWorstRecentWakeUp)
{
    // The cases come in pairs around the window's edge. With kWindow - 1 prompt wake-ups the start
    // margin still holds, and one more brings it to the floor. Likewise a lateness of 600 still
    // counts after kWindow - 1 later wake-ups and is forgotten after kWindow.
    const struct {
        const char* mName;
        std::vector<uint64_t> mLateness; // of successive waits, each 400 ms long
        uint64_t miuMargin;               // afterwards
    } kCases[] = {
        {"starts with the start margin", {}, PreciseWait::START_MARGIN_MICROS},
        {"a wake-up later than the margin raises it at once", {1200}, 1200 + kHeadroom},
        {"prompt wake-ups bring it down only after a full window", Repeat(20, kWindow - 1),
         PreciseWait::START_MARGIN_MICROS},
        {"down to the floor", Repeat(20, kWindow), PreciseWait::MIN_MARGIN_MICROS},
        {"to the worst of the window plus headroom", Join(Repeat(20, kWindow - 2), {300, 200}), 300 + kHeadroom},
        {"an outlier counts for one window", Join(Join(Repeat(20, kWindow), {600}), Repeat(30, kWindow - 1)),
         600 + kHeadroom},
        {"and then no longer", Join(Join(Repeat(20, kWindow), {600}), Repeat(30, kWindow)),
         PreciseWait::MIN_MARGIN_MICROS},
        {"never above the ceiling", {40000}, PreciseWait::MAX_MARGIN_MICROS},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        FakeHost lHost;
        lHost.mLateness = lCase.mLateness;
        PreciseWait lWait(lHost.Host());
        for (size_t i = 0; i < lCase.mLateness.size(); ++i) {
            const uint64_t liuDeadline = lHost.miuNow + 400000;
            // Read before the wait, because the wake-up may change the margin, and this wait's
            // request was made with the old one.
            const uint64_t liuMargin = lWait.MarginMicros();
            lWait.UntilMicros(liuDeadline);
            // Each wait is far longer than the margin, so it must sleep exactly once; this also
            // guards the index below.
            ASSERT_EQ(lHost.mWakeRequests.size(), i + 1);
            EXPECT_EQ(lHost.mWakeRequests[i], liuDeadline - liuMargin);
            EXPECT_GE(lHost.miuNow, liuDeadline);
        }
        EXPECT_EQ(lWait.MarginMicros(), lCase.miuMargin);
    }
}

TEST(PreciseWaitTest, WaitWithinTheMarginOnlySpins)
{
    FakeHost lHost;
    PreciseWait lWait(lHost.Host());
    // Half the margin leaves less time than PreciseWait reserves for spinning, so no sleep may be
    // requested.
    const uint64_t liuDeadline = lHost.miuNow + PreciseWait::START_MARGIN_MICROS / 2;
    lWait.UntilMicros(liuDeadline);
    EXPECT_TRUE(lHost.mWakeRequests.empty());
    EXPECT_GE(lHost.miuNow, liuDeadline);
    EXPECT_EQ(lWait.MarginMicros(), PreciseWait::START_MARGIN_MICROS); // no wake-up, nothing learnt
}

TEST(PreciseWaitTest, WakeUpPastTheDeadlineReturnsAtOnce)
{
    FakeHost lHost;
    lHost.mLateness = {5000};
    PreciseWait lWait(lHost.Host());
    const uint64_t liuDeadline = lHost.miuNow + 400000;
    // The sleep ends at the deadline less the start margin plus 5000. The 3 microseconds of slack
    // below allow for a few clock readings, each of which moves the fake clock by one.
    lWait.UntilMicros(liuDeadline);
    // Woke 5 ms after the wake request, 4 ms after the deadline: no spin on top.
    EXPECT_LE(lHost.miuNow, liuDeadline - PreciseWait::START_MARGIN_MICROS + 5000 + 3);
    // The wait returned late, yet its lateness is still learnt, and the margin stops at the
    // ceiling.
    EXPECT_EQ(lWait.MarginMicros(), PreciseWait::MAX_MARGIN_MICROS);
}

} // namespace
