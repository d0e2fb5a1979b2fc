#include "media/analysis/DeviationHistogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Every rank read back lies within half a width of the value added at that
// rank, and the bins come ascending with the counts added.
void ExpectMatches(const DeviationHistogram& aHistogram, std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    ASSERT_EQ(aHistogram.Count(), aValues.size());
    const double ldTolerance = aHistogram.WidthMs() / 2 + 1e-9 * (1 + std::fabs(aValues.back()));
    for (size_t i = 0; i < aValues.size(); i += 1 + aValues.size() / 2000)
        ASSERT_NEAR(aHistogram.ValueAtRank(i + 1), aValues[i], ldTolerance) << "rank " << i + 1;
    ASSERT_NEAR(aHistogram.ValueAtRank(aValues.size()), aValues.back(), ldTolerance);
    uint64_t liuTotal = 0;
    double ldLast = -INFINITY;
    aHistogram.ForEach([&](double adCentre, uint64_t aiuCount) {
        EXPECT_GT(adCentre, ldLast);
        ldLast = adCentre;
        liuTotal += aiuCount;
    });
    EXPECT_EQ(liuTotal, aValues.size());
}

} // namespace

// The patterns a feed gives: offsets drifting steadily one way (a sender
// faster or slower than the grid, down by nearly a frame a unit when units
// come much faster than the grid), growing on both sides, and a histogram
// emptied and filled again somewhere else. The window follows and merges
// bins over and over; nothing added is lost or misplaced.
TEST(DeviationHistogramTest, WindowThatMovesAndHalvesKeepsEveryValue)
{
    const struct {
        const char* mName;
        double (*mValue)(uint32_t, std::mt19937&);
        uint32_t miuCount;
    } kCases[] = {
        {"falling a frame a unit", [](uint32_t i, std::mt19937&) { return -399.9 * i; }, 50000},
        {"rising slowly", [](uint32_t i, std::mt19937& r) { return 0.0007 * i + double(r() % 5) / 1000; }, 200000},
        {"outward both ways",
         [](uint32_t i, std::mt19937& r) { return (i % 2 ? 1.0 : -1.0) * (0.01 * i) + double(r() % 100) / 1000; },
         100000},
        {"within the finest bins", [](uint32_t, std::mt19937& r) { return 250.0 + double(r() % 30000) / 1000; }, 50000},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::mt19937 lRandom(7);
        DeviationHistogram lHistogram;
        std::vector<double> lValues;
        for (uint32_t i = 0; i < lCase.miuCount; ++i) {
            lValues.push_back(lCase.mValue(i, lRandom));
            lHistogram.Add(lValues.back());
        }
        ExpectMatches(lHistogram, lValues);

        // Emptied, it starts over at the finest width somewhere else.
        lHistogram.Clear();
        EXPECT_EQ(lHistogram.Count(), 0u);
        EXPECT_EQ(lHistogram.ValueAtRank(1), 0.0);
        EXPECT_EQ(lHistogram.WidthMs(), DeviationHistogram::FINEST_MS);
        lValues.clear();
        for (uint32_t i = 0; i < 1000; ++i) {
            lValues.push_back(-5000.0 - double(i % 17) / 1000);
            lHistogram.Add(lValues.back(), 1);
        }
        ExpectMatches(lHistogram, lValues);
        EXPECT_EQ(lHistogram.WidthMs(), DeviationHistogram::FINEST_MS);
    }
}

// Counts added at once weigh as many single values.
TEST(DeviationHistogramTest, CountsAddedAtOnce)
{
    DeviationHistogram lHistogram;
    lHistogram.Add(1.0, 98);
    lHistogram.Add(3.0, 1);
    lHistogram.Add(100.0, 1);
    lHistogram.Add(2.0, 0);
    lHistogram.Add(NAN);
    EXPECT_EQ(lHistogram.Count(), 100u);
    EXPECT_NEAR(lHistogram.ValueAtRank(98), 1.0, lHistogram.WidthMs());
    EXPECT_NEAR(lHistogram.ValueAtRank(99), 3.0, lHistogram.WidthMs());
    EXPECT_NEAR(lHistogram.ValueAtRank(100), 100.0, lHistogram.WidthMs());
}
