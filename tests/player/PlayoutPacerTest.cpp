#include "player/PlayoutPacer.h"

#include <gtest/gtest.h>

#include <vector>

// The grid arithmetic of the pacer, driven with chosen clock readings.
namespace {

constexpr uint64_t kMs = 1000;

struct Step {
    uint64_t miuNow;      // clock reading before a send, ms
    uint64_t miuDeadline; // when the send is due, ms
};

TEST(PlayoutPacerTest, SendsFallOnTheGrid)
{
    const struct {
        const char* mName;
        std::vector<Step> mSteps;
    } kCases[] = {
        // 10000 at the first send, 10450 at the third: pauses of 400 ms and
        // then 350 ms, the first a whole period after the first send.
        {"first send at once, then one per period", {{10000, 10000}, {10001, 10400}, {10450, 10800}}},
        // Late wake-ups and work do not add up: the grid stays where it was.
        {"lateness does not accumulate",
         {{5000, 5000}, {5003, 5400}, {5401, 5800}, {5809, 6200}, {6200, 6600}, {6999, 7000}}},
        // Behind by less than a period: no pause, then back on the grid.
        {"short stall catches up", {{1, 1}, {2, 401}, {1101, 1101}, {1102, 1201}, {1210, 1601}}},
        // Exactly one period behind is still caught up, over two sends.
        {"stall of exactly a period", {{1000, 1000}, {1800, 1800}, {1801, 1801}, {1802, 2200}}},
        // Behind by more than a period (a receive time-out): a new rhythm
        // from now, no burst.
        {"long stall restarts the rhythm", {{1000, 1000}, {8000, 8000}, {8001, 8400}, {8405, 8800}}},
        {"just over a period restarts", {{1000, 1000}, {1801, 1801}, {1802, 2201}}},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        PlayoutPacer lPacer;
        EXPECT_FALSE(lPacer.HasStarted());
        for (size_t i = 0; i < lCase.mSteps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lPacer.NextDeadline(lCase.mSteps[i].miuNow * kMs), lCase.mSteps[i].miuDeadline * kMs);
            EXPECT_TRUE(lPacer.HasStarted());
        }
    }
}

TEST(PlayoutPacerTest, LongPlayoutKeepsExactlyOnePeriodPerUnit)
{
    // Every pass wakes 0.7 ms late and works 2 ms: after 10000 units the
    // grid is still exactly 10000 periods on from the first send.
    PlayoutPacer lPacer;
    uint64_t liuFirst = lPacer.NextDeadline(1000 * kMs);
    uint64_t liuDeadline = liuFirst;
    for (int i = 1; i <= 10000; ++i) {
        liuDeadline = lPacer.NextDeadline(liuDeadline + 2700);
    }
    EXPECT_EQ(liuDeadline, liuFirst + 10000 * PlayoutPacer::PERIOD_MICROS);
}

} // namespace
