#include "media/analysis/UnitStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

UnitDescription Unit(uint32_t auDlfc, uint8_t auIdentity)
{
    UnitDescription lUnit;
    lUnit.miuDlfc = auDlfc;
    lUnit.miuIdentity = auIdentity;
    lUnit.mcFac[0] = uint8_t(auIdentity << 5);
    return lUnit;
}

struct CountCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> units; // dlfc, identity
    uint64_t superFrames;
    uint64_t gaps;
    uint64_t lost;
};

} // namespace

TEST(UnitStatisticsTest, CountsSuperFramesGapsAndLosses)
{
    const std::vector<CountCase> lCases = {
        {"two whole super-frames", {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {5, 2}}, 2, 0, 0},
        {"starts in the middle", {{0, 1}, {1, 2}, {2, 0}, {3, 1}, {4, 2}}, 1, 0, 0},
        {"identity 3 opens a super-frame", {{7, 3}, {8, 1}, {9, 2}}, 1, 0, 0},
        {"a lost frame breaks the super-frame", {{0, 0}, {1, 1}, {3, 2}}, 0, 1, 1},
        {"three lost frames", {{0, 0}, {4, 1}, {5, 2}}, 0, 1, 3},
        {"counter going back is a restart, no loss", {{10, 0}, {11, 1}, {5, 2}}, 0, 1, 0},
        {"counter wraps at 32 bits", {{0xFFFFFFFEu, 0}, {0xFFFFFFFFu, 1}, {0, 2}}, 1, 0, 0},
        {"second frame twice", {{0, 0}, {1, 1}, {2, 1}, {3, 2}}, 0, 0, 0},
    };
    for (const CountCase& lCase : lCases) {
        UnitStatistics lStatistics(false);
        for (const auto& [luDlfc, luIdentity] : lCase.units) {
            lStatistics.AddUnit(Unit(luDlfc, luIdentity));
        }
        EXPECT_EQ(lStatistics.Units(), lCase.units.size()) << lCase.name;
        EXPECT_EQ(lStatistics.SuperFrames(), lCase.superFrames) << lCase.name;
        EXPECT_EQ(lStatistics.DlfcGaps(), lCase.gaps) << lCase.name;
        EXPECT_EQ(lStatistics.LostUnits(), lCase.lost) << lCase.name;
    }
}

TEST(UnitStatisticsTest, ArrivalsAgainstTheFrameGrid)
{
    struct ArrivalCase {
        const char* name;
        std::vector<std::pair<uint32_t, double>> arrivals; // dlfc, ms
        double meanPeriod;
        double p99;
        double max;
    };
    const std::vector<ArrivalCase> lCases = {
        {"exact grid", {{0, 0}, {1, 400}, {2, 800}, {3, 1200}}, 400.0, 0.0, 0.0},
        // Offsets 0, +1, -1, 0 around a mean of 0.
        {"jitter", {{0, 0}, {1, 401}, {2, 799}, {3, 1200}}, 400.0, 1.0, 1.0},
        // A lost frame: the grid still counts it.
        {"lost frame", {{0, 0}, {1, 400}, {3, 1200}, {4, 1600}}, 400.0, 0.0, 0.0},
        // One late unit: the grid sits at the mean offset (+1.5 ms), so the
        // late one deviates 4.5 ms and the others 1.5 ms.
        {"one late unit", {{0, 0}, {1, 400}, {2, 806}, {3, 1200}}, 400.0, 4.5, 4.5},
        // Slow sender: 401 ms a frame.
        {"drift", {{0, 0}, {1, 401}, {2, 802}}, 401.0, 1.0, 1.0},
    };
    for (const ArrivalCase& lCase : lCases) {
        UnitStatistics lStatistics(true);
        const uint64_t liuBase = 5000000;
        for (const auto& [luDlfc, ldMs] : lCase.arrivals) {
            lStatistics.AddUnit(Unit(luDlfc, uint8_t(luDlfc % 3)), liuBase + uint64_t(ldMs * 1000));
        }
        EXPECT_NEAR(lStatistics.MeanPeriodMs(), lCase.meanPeriod, 1e-6) << lCase.name;
        EXPECT_NEAR(lStatistics.DeviationP99Ms(), lCase.p99, 1e-6) << lCase.name;
        EXPECT_NEAR(lStatistics.DeviationMaxMs(), lCase.max, 1e-6) << lCase.name;
    }
}

TEST(UnitStatisticsTest, RestartedCounterStartsANewGrid)
{
    UnitStatistics lStatistics(true);
    // Two runs, each exactly on a grid, but 123 ms apart from each other's.
    lStatistics.AddUnit(Unit(100, 0), 1000000);
    lStatistics.AddUnit(Unit(101, 1), 1400000);
    lStatistics.AddUnit(Unit(0, 0), 1923000);
    lStatistics.AddUnit(Unit(1, 1), 2323000);
    EXPECT_EQ(lStatistics.DlfcGaps(), 1u);
    EXPECT_EQ(lStatistics.LostUnits(), 0u);
    EXPECT_NEAR(lStatistics.DeviationMaxMs(), 0.0, 1e-6);
    EXPECT_NEAR(lStatistics.MeanPeriodMs(), 400.0, 1e-6);
}

// Times from records or a capture are no arrivals: the same grid, but a
// unit without a time, or times that go back (captures put together), begin
// a new grid instead of bending the one before.
TEST(UnitStatisticsTest, UnitsWithoutTimesOrGoingBackStartANewGrid)
{
    struct Case {
        const char* name;
        UnitStatistics::Timing timing;
        std::vector<std::pair<uint32_t, double>> units; // dlfc, ms (negative: no time)
        double meanPeriod;
        double max;
        const char* from;
    };
    const std::vector<Case> lCases = {
        {"record times", UnitStatistics::Timing::RECORD, {{0, 0}, {1, 400}, {2, 800}}, 400.0, 0.0,
         "  timing from:           record time items\n"},
        {"a unit without a time", UnitStatistics::Timing::RECORD, {{0, 0}, {1, 400}, {2, -1}, {3, 1333}, {4, 1733}},
         400.0, 0.0, "record time items"},
        {"capture times that go back", UnitStatistics::Timing::CAPTURE,
         {{0, 5000}, {1, 5400}, {2, 100}, {3, 500}}, 400.0, 0.0, "  timing from:           capture timestamps\n"},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        UnitStatistics lStatistics(false);
        lStatistics.SetTiming(lCase.timing);
        for (const auto& [luDlfc, ldMs] : lCase.units) {
            lStatistics.AddUnit(Unit(luDlfc, uint8_t(luDlfc % 3)), ldMs < 0 ? 0 : uint64_t(ldMs * 1000), ldMs >= 0);
        }
        EXPECT_NEAR(lStatistics.MeanPeriodMs(), lCase.meanPeriod, 1e-6);
        EXPECT_NEAR(lStatistics.DeviationMaxMs(), lCase.max, 1e-6);
        EXPECT_EQ(lStatistics.LostUnits(), 0u);
        EXPECT_NE(lStatistics.Text().find(lCase.from), std::string::npos) << lStatistics.Text();
        EXPECT_NE(lStatistics.Json().find("\"live\":false,"), std::string::npos);
    }
}

TEST(UnitStatisticsTest, SummariesNameEveryFigure)
{
    UnitStatistics lFile(false);
    UnitDescription lUnit = Unit(0, 0);
    lUnit.mcFac[0] |= uint8_t(3 << 1) | 1; // 10 kHz, short interleaving
    lUnit.mcFac[1] = 0x20 | 0x40;          // SDC 4-QAM, MSC hierarchic on I
    lUnit.miuRobustness = 2;
    lFile.AddUnit(lUnit);
    lFile.AddMalformed();
    // A different count in every field, so none is shown under another's name.
    ReceiveCounters lDropped;
    lDropped.miuNotDcp = 11;
    lDropped.miuBadHeaderCrc = 12;
    lDropped.miuBadHeader = 13;
    lDropped.miuDuplicates = 14;
    lDropped.miuFecFailed = 15;
    lDropped.miuGivenUp = 16;
    lDropped.miuBadAfCrc = 17;
    lDropped.miuBadAf = 18;
    lDropped.miuAfLate = 19;
    lDropped.miuAfMissing = 20;
    lFile.SetReceiveCounters(lDropped);
    const std::string lText = lFile.Text();
    EXPECT_NE(lText.find("  units:                 1\n"), std::string::npos) << lText;
    EXPECT_NE(lText.find("C, 10KHz, SDC 4QAM, MSC Hierarchic on I, interleaving Short (400ms)"), std::string::npos)
        << lText;
    EXPECT_NE(lText.find("  dropped as malformed:  1\n"
                         "  not DCP:               11\n"
                         "  bad PFT header CRC:    12\n"
                         "  bad PFT header:        13\n"
                         "  duplicate fragments:   14\n"
                         "  FEC failed:            15\n"
                         "  given up:              16\n"
                         "  bad AF CRC:            17\n"
                         "  bad AF packet:         18\n"
                         "  late AF packets:       19\n"
                         "  AF packets missed:     20\n"),
              std::string::npos)
        << lText;
    EXPECT_EQ(lText.find("mean period"), std::string::npos) << "a recording has no arrival times";
    EXPECT_EQ(lFile.Json(), "{\"live\":false,\"units\":1,\"superframes\":0,\"mode\":{\"robustness\":\"C\","
                            "\"spectrum_occupancy\":\"10KHz\",\"sdc_mode\":\"4QAM\",\"msc_mode\":\"Hierarchic on I\","
                            "\"interleaving\":\"Short (400ms)\"},\"first_dlfc\":0,\"last_dlfc\":0,\"dlfc_gaps\":0,"
                            "\"sdci_mismatches\":1,\"malformed\":1,\"dropped\":{\"not_dcp\":11,\"bad_pft_header_crc\":12,"
                            "\"bad_pft_header\":13,\"duplicate_fragments\":14,\"fec_failed\":15,\"given_up\":16,"
                            "\"bad_af_crc\":17,\"bad_af\":18,\"late_af\":19,\"missed_af\":20},"
                            "\"pft\":{\"fragments\":0,\"fec_fragments\":0,\"fec\":false}}");

    UnitStatistics lLive(true);
    EXPECT_EQ(lLive.Json(), "{\"live\":true,\"units\":0,\"superframes\":0,\"mode\":null,\"dlfc_gaps\":0,\"sdci_mismatches\":0,"
                            "\"malformed\":0,\"dropped\":{\"not_dcp\":0,\"bad_pft_header_crc\":0,"
                            "\"bad_pft_header\":0,\"duplicate_fragments\":0,\"fec_failed\":0,\"given_up\":0,"
                            "\"bad_af_crc\":0,\"bad_af\":0,\"late_af\":0,\"missed_af\":0},"
                            "\"pft\":{\"fragments\":0,\"fec_fragments\":0,\"fec\":false},\"timing\":\"arrival\","
                            "\"mean_period_ms\":0.000,\"deviation_p99_ms\":0.000,"
                            "\"deviation_max_ms\":0.000,\"lost_units\":0}");
}

// Whether the feed's fragments carry FEC, and the RSk and RSz they name,
// counted as two layers' counts are added up.
TEST(UnitStatisticsTest, FecIsShownWithTheRangesOfItsFields)
{
    struct Fragment {
        bool mbFec;
        uint8_t mcRSk;
        uint8_t mcRSz;
    };
    const struct {
        const char* mpszName;
        std::vector<Fragment> mFirst;
        std::vector<Fragment> mSecond;
        const char* mpszText;
        const char* mpszJson;
    } kCases[] = {
        {"no PFT", {}, {}, "- (no PFT fragments)", "{\"fragments\":0,\"fec_fragments\":0,\"fec\":false}"},
        {"fragments without FEC", {{false, 0, 0}}, {{false, 0, 0}}, "none",
         "{\"fragments\":2,\"fec_fragments\":0,\"fec\":false}"},
        {"one size of packet", {{true, 207, 12}, {true, 207, 12}}, {}, "RSk 207, RSz 12",
         "{\"fragments\":2,\"fec_fragments\":2,\"fec\":true,\"rsk\":{\"min\":207,\"max\":207},"
         "\"rsz\":{\"min\":12,\"max\":12}}"},
        {"sizes and layers mixed", {{true, 190, 3}, {false, 0, 0}}, {{true, 181, 0}, {true, 207, 5}},
         "RSk 181 to 207, RSz 0 to 5 (3 of 4 fragments)",
         "{\"fragments\":4,\"fec_fragments\":3,\"fec\":true,\"rsk\":{\"min\":181,\"max\":207},"
         "\"rsz\":{\"min\":0,\"max\":5}}"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszName);
        ReceiveCounters lFirst;
        ReceiveCounters lSecond;
        for (const Fragment& lFragment : lCase.mFirst)
            lFirst.NoteFragment(lFragment.mbFec, lFragment.mcRSk, lFragment.mcRSz);
        for (const Fragment& lFragment : lCase.mSecond)
            lSecond.NoteFragment(lFragment.mbFec, lFragment.mcRSk, lFragment.mcRSz);
        // The later layer's counts first: the ranges do not depend on the order.
        ReceiveCounters lSum;
        lSum += lSecond;
        lSum += lFirst;
        UnitStatistics lStatistics(false);
        lStatistics.SetReceiveCounters(lSum);
        EXPECT_NE(lStatistics.Text().find(std::string("  PFT FEC:               ") + lCase.mpszText + "\n"),
                  std::string::npos)
            << lStatistics.Text();
        EXPECT_NE(lStatistics.Json().find(std::string("\"pft\":") + lCase.mpszJson), std::string::npos)
            << lStatistics.Json();
    }
}

namespace {

// The figures as they are defined, from every arrival kept.
struct Exact {
    double mdP99 = 0;
    double mdMax = 0;
};

Exact ExactFigures(const std::vector<std::vector<double>>& aSegments)
{
    std::vector<double> lDeviations;
    for (const std::vector<double>& lOffsets : aSegments) {
        double ldSum = 0;
        for (double ld : lOffsets)
            ldSum += ld;
        const double ldMean = ldSum / double(lOffsets.size());
        for (double ld : lOffsets)
            lDeviations.push_back(std::fabs(ld - ldMean));
    }
    std::sort(lDeviations.begin(), lDeviations.end());
    Exact lExact;
    lExact.mdP99 = lDeviations[size_t(std::ceil(0.99 * double(lDeviations.size()))) - 1];
    lExact.mdMax = lDeviations.back();
    return lExact;
}

} // namespace

// Timing figures of a long feed come from fixed memory: the maximum is
// exact and the 99th percentile within 10 us of the one every arrival
// would give, for jitter small and large, drift, outliers and restarts.
TEST(UnitStatisticsTest, TimingOfALongFeedInFixedMemory)
{
    const struct {
        const char* mName;
        double mdJitterMs;  // standard deviation
        double mdPeriodMs;  // the sender's
        uint32_t miuRestartEvery; // units per counter run
        uint32_t miuUnits;
    } kCases[] = {
        {"fine jitter", 0.2, 400.0, 0, 100000},
        {"coarse jitter", 15.0, 400.0, 0, 100000},
        {"drift", 0.5, 400.002, 0, 100000},
        {"restarts", 3.0, 400.0, 7001, 100000},
        {"few units", 2.0, 400.0, 0, 150},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::mt19937 lRandom(99);
        std::normal_distribution<double> lJitter(0.0, lCase.mdJitterMs);
        std::vector<std::vector<double>> lSegments(1);
        UnitStatistics lStatistics(true);
        uint64_t liuMicros = 1000000;
        uint64_t liuStart = liuMicros;
        uint32_t liuDlfc = 0;
        uint64_t liuFrame = 0;
        for (uint32_t i = 0; i < lCase.miuUnits; ++i) {
            if (lCase.miuRestartEvery != 0 && i != 0 && i % lCase.miuRestartEvery == 0) {
                liuDlfc = 50000; // far from the run before: a restart
                lSegments.emplace_back();
                liuFrame = 0;
            }
            // Now and then a unit held up by 30 ms.
            const double ldLate = i % 997 == 500 ? 30.0 : 0.0;
            const double ldAtMs = double(liuFrame) * lCase.mdPeriodMs + lJitter(lRandom) + ldLate;
            const uint64_t liuAt = liuStart + uint64_t(std::llround(std::max(ldAtMs, 0.0) * 1000.0) +
                                                       (lSegments.size() - 1) * 100000000ull);
            if (lSegments.back().empty())
                liuMicros = liuAt;
            lSegments.back().push_back(double(liuAt - liuMicros) / 1000.0 - double(liuFrame) * 400.0);
            lStatistics.AddUnit(Unit(liuDlfc, uint8_t(liuDlfc % 3)), liuAt);
            ++liuDlfc;
            ++liuFrame;
        }
        const Exact lExact = ExactFigures(lSegments);
        EXPECT_NEAR(lStatistics.DeviationP99Ms(), lExact.mdP99, 0.010);
        EXPECT_NEAR(lStatistics.DeviationMaxMs(), lExact.mdMax, 1e-6);
    }
}

// A million units cost no more memory than a few.
TEST(UnitStatisticsTest, MemoryDoesNotGrowWithTheUnits)
{
    UnitStatistics lStatistics(true);
    std::mt19937 lRandom(5);
    auto lAdd = [&](uint32_t auFrom, uint32_t auTo) {
        for (uint32_t i = auFrom; i < auTo; ++i)
            lStatistics.AddUnit(Unit(i, uint8_t(i % 3)), 1000000 + uint64_t(i) * 400000 + lRandom() % 3000);
    };
    // Heap in use, with the large blocks malloc maps of their own.
    auto lInUse = [] {
        const struct mallinfo2 lInfo = mallinfo2();
        return lInfo.uordblks + lInfo.hblkhd;
    };
    lAdd(0, 1000);
    const size_t liuBefore = lInUse();
    lAdd(1000, 1000000);
    const size_t liuAfter = lInUse();
    EXPECT_LT(liuAfter - std::min(liuAfter, liuBefore), size_t(64 * 1024)) << "bytes taken for 999000 units";
    EXPECT_GT(lStatistics.DeviationP99Ms(), 0.0);
}
