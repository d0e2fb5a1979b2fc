#include "media/monitor/FeedHistory.h"

#include <gtest/gtest.h>

TEST(FeedHistoryTest, WindowsHoldWhatEachSecondSawAndForgetWhatFellOut)
{
    FeedHistory lHistory;
    lHistory.AddUnit(10, 0.5);
    lHistory.AddUnit(10, -2.0);
    lHistory.AddLosses(11, 3);
    lHistory.AddCrcFailures(11, 1);
    lHistory.AddUnit(13, 0.1);

    const std::vector<FeedHistory::Second> lWindow = lHistory.Window(13, 5);
    ASSERT_EQ(lWindow.size(), 5u);
    EXPECT_EQ(lWindow[0].miuUnits, 0u); // second 9: before the history
    EXPECT_EQ(lWindow[1].miuUnits, 2u);
    EXPECT_DOUBLE_EQ(lWindow[1].mdDeviationMs, 2.0); // the largest magnitude
    EXPECT_EQ(lWindow[2].miuLosses, 3u);
    EXPECT_EQ(lWindow[2].miuCrcFailures, 1u);
    EXPECT_EQ(lWindow[3].miuUnits, 0u);
    EXPECT_EQ(lWindow[4].miuUnits, 1u);
    const FeedHistory::Second lSum = lHistory.Sum(13, 5);
    EXPECT_EQ(lSum.miuUnits, 3u);
    EXPECT_EQ(lSum.miuLosses, 3u);

    // A lap later the ring's slots are reused: the old seconds are gone,
    // not counted again.
    const uint64_t liuLater = 15 + FeedHistory::SECONDS;
    // Seconds 11 and 13 are still in a window of the whole ring ending at
    // 610, not in one ending at 615.
    EXPECT_EQ(lHistory.Sum(10 + FeedHistory::SECONDS, FeedHistory::SECONDS).miuLosses, 3u);
    lHistory.AddUnit(liuLater, 0);
    EXPECT_EQ(lHistory.Sum(liuLater, FeedHistory::SECONDS).miuUnits, 1u);
    EXPECT_EQ(lHistory.Sum(liuLater, FeedHistory::SECONDS).miuLosses, 0u);
    // A window that ends in the future shows nothing newer than the newest.
    EXPECT_EQ(lHistory.Sum(liuLater + 10, 5).miuUnits, 0u);
    // A second too old for the ring goes to the newest one.
    lHistory.AddLosses(1, 4);
    EXPECT_EQ(lHistory.Window(liuLater, 1)[0].miuLosses, 4u);
}
