#include "media/monitor/FeedMonitor.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr uint64_t kStart = 1000000000; // the fake monotonic clock's start
constexpr uint64_t kPeriod = 400000;

UnitDescription Unit(uint32_t aiuDlfc, uint8_t aiuRobustness = 1)
{
    UnitDescription lUnit;
    lUnit.miuDlfc = aiuDlfc;
    // FAC identity cycles 0, 1, 2 with the frame counter; spectrum 3.
    lUnit.mcFac[0] = uint8_t(((aiuDlfc % 3) << 5) | (3 << 1));
    lUnit.mcFac[3] = 0x12; // service identifier 0x012340
    lUnit.mcFac[4] = 0x34;
    lUnit.miuIdentity = uint8_t(aiuDlfc % 3);
    lUnit.miuRobustness = aiuRobustness;
    return lUnit;
}

nlohmann::json Status(FeedMonitor& aMonitor, uint64_t aiuNow)
{
    return nlohmann::json::parse(aMonitor.StatusJson(aiuNow));
}

bool HasPromtool()
{
    return std::system("command -v promtool >/dev/null 2>&1") == 0;
}

} // namespace

// A live feed as the monitor sees it: never received, receiving, a frame
// counter gap (lost units), arrivals off the grid, silence, and the
// figures in both documents agree.
TEST(FeedMonitorTest, LiveFeedStatesCountsAndTiming)
{
    FeedMonitor::Setup lSetup;
    lSetup.mSource = "dcp.udp.pft://127.0.0.1:9998";
    FeedMonitor lMonitor(lSetup, kStart);
    EXPECT_EQ(Status(lMonitor, kStart + 3000000)["state"], "never_received");

    // dlfc 0..5, then 8..11 (6 and 7 lost); the unit after the gap comes
    // 2 ms late.
    std::vector<uint32_t> lDlfcs = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11};
    uint64_t liuNow = kStart + 3000000;
    for (uint32_t liuDlfc : lDlfcs) {
        const uint64_t liuArrival = liuNow + uint64_t(liuDlfc) * kPeriod + (liuDlfc == 8 ? 2000 : 0);
        lMonitor.AddUnit(Unit(liuDlfc), liuArrival, true, liuArrival);
    }
    const uint64_t liuLast = liuNow + 11 * kPeriod;
    nlohmann::json lStatus = Status(lMonitor, liuLast + 100000);
    EXPECT_EQ(lStatus["state"], "receiving");
    EXPECT_EQ(lStatus["units"], 10);
    EXPECT_EQ(lStatus["units_lost"], 2);
    EXPECT_EQ(lStatus["superframes"], 3); // 0-1-2, 3-4-5, 9-10-11
    EXPECT_EQ(lStatus["mode"], "B, 10KHz, SDC 16QAM, MSC 64QAM (standard), interleaving Long (2s)");
    ASSERT_EQ(lStatus["services"].size(), 1u);
    EXPECT_EQ(lStatus["services"][0]["service_id"], "0x012340");
    EXPECT_NEAR(lStatus["mean_period_ms"].get<double>(), 400.0, 0.01);
    // The late unit deviates by about 2 ms from the fitted grid.
    EXPECT_GE(lStatus["deviation_p99_ms"].get<double>(), 1.0);
    // The chart's last minutes hold every unit and the two lost.
    uint64_t liuCharted = 0;
    uint64_t liuLosses = 0;
    for (const auto& lValue : lStatus["history"]["units"]) {
        liuCharted += lValue.get<uint64_t>();
    }
    for (const auto& lValue : lStatus["history"]["losses"]) {
        liuLosses += lValue.get<uint64_t>();
    }
    EXPECT_EQ(liuCharted, 10u);
    EXPECT_EQ(liuLosses, 2u);

    lStatus = Status(lMonitor, liuLast + 5500000);
    EXPECT_EQ(lStatus["state"], "silent");
    EXPECT_NEAR(lStatus["silent_s"].get<double>(), 5.5, 0.001);

    const std::string lMetrics = lMonitor.MetricsText(liuLast + 5500000);
    EXPECT_NE(lMetrics.find("\nmdiinfo_units_received_total 10\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_units_lost_total 2\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_seconds_since_last_unit 5.5\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_receiving 0\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_period_seconds_count 9\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("mdiinfo_drm_mode_info{robustness=\"B\",spectrum_occupancy=\"10KHz\""),
              std::string::npos);
}

TEST(FeedMonitorTest, StackCountsModeChangesAndTheEndOfAFile)
{
    FeedMonitor::Setup lSetup;
    lSetup.mSource = "rec.mdi";
    lSetup.meKind = FeedMonitor::Kind::RECORDING;
    lSetup.mAlarms.mbModeChange = true;
    std::vector<std::string> lLines;
    lSetup.mAlarmLine = [&lLines](bool, const std::string& aLine) { lLines.push_back(aLine); };
    FeedMonitor lMonitor(lSetup, kStart);
    lMonitor.AddUnit(Unit(0, 1), 0, false, kStart);
    lMonitor.AddUnit(Unit(1, 0), 0, false, kStart); // robustness A from here
    lMonitor.AddMalformed(kStart);
    ReceiveCounters lCounters;
    lCounters.miuBadAfCrc = 4;
    lCounters.miuFecRecovered = 2;
    lMonitor.SetReceiveCounters(lCounters, kStart);
    lMonitor.SetEnded(kStart);
    lMonitor.Tick(kStart);
    EXPECT_EQ(lLines, std::vector<std::string>{
                          "alarm raised: mode_change: the DRM mode changed within 60 s, now A, 10KHz, SDC 16QAM, "
                          "MSC 64QAM (standard), interleaving Long (2s)"});
    const nlohmann::json lStatus = Status(lMonitor, kStart + 60000000);
    EXPECT_EQ(lStatus["state"], "ended"); // not "silent": nothing more is to come
    EXPECT_EQ(lStatus["kind"], "recording");
    EXPECT_EQ(lStatus["dropped"]["bad_af_crc"], 4);
    EXPECT_EQ(lStatus["dropped"]["malformed"], 1);
    EXPECT_EQ(lStatus["crc_failures"]["af"], 4);
    EXPECT_EQ(lStatus["fec_recoveries"], 2);
    EXPECT_EQ(lStatus["mode_changes"], 1);
    EXPECT_EQ(lStatus["alarms"][0]["raised"], true);
    const std::string lMetrics = lMonitor.MetricsText(kStart);
    EXPECT_NE(lMetrics.find("\nmdiinfo_fec_recoveries_total 2\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_dropped_total{reason=\"malformed\"} 1\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_crc_failures_total{check=\"af\"} 4\n"), std::string::npos);
    EXPECT_NE(lMetrics.find("\nmdiinfo_alarm{alarm=\"mode_change\"} 1\n"), std::string::npos);
}

// Prometheus's own linter takes the document as it is.
TEST(FeedMonitorTest, MetricsPassPromtool)
{
    if (!HasPromtool()) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    TempDir lDir;
    FeedMonitor::Setup lSetup;
    lSetup.mSource = "dcp.udp.pft://any:9998";
    lSetup.mAlarms.mdSilenceSeconds = 3;
    lSetup.mAlarms.mbLoss = true;
    lSetup.mAlarms.mbCrc = true;
    lSetup.mAlarms.mbModeChange = true;
    FeedMonitor lMonitor(lSetup, kStart);
    for (uint32_t i = 0; i < 20; ++i) {
        lMonitor.AddUnit(Unit(i), kStart + i * kPeriod, true, kStart + i * kPeriod);
    }
    lMonitor.Tick(kStart + 20 * kPeriod);
    std::ofstream(lDir.File("metrics.txt")) << lMonitor.MetricsText(kStart + 20 * kPeriod);
    const std::string lCommand = "promtool check metrics < '" + lDir.File("metrics.txt") + "' > '" +
                                 lDir.File("lint.txt") + "' 2>&1";
    EXPECT_EQ(std::system(lCommand.c_str()), 0) << lDir.ReadFile("lint.txt");
}
