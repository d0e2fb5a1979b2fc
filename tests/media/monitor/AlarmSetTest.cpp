#include "media/monitor/AlarmSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Lines {
    std::vector<std::string> mLines;
    std::function<void(bool, const std::string&)> Sink()
    {
        return [this](bool, const std::string& aLine) { mLines.push_back(aLine); };
    }
};

} // namespace

TEST(AlarmSetTest, EachAlarmIsRaisedAndClearedOnceAtItsThreshold)
{
    AlarmSet::Options lOptions;
    lOptions.mdSilenceSeconds = 5;
    lOptions.mbLoss = true;
    lOptions.mdLossFraction = 0.1;
    lOptions.mbModeChange = true;
    lOptions.mbCrc = true;
    lOptions.miuCrcFailures = 2;
    lOptions.miuWindowSeconds = 30;
    MetricsRegistry lRegistry;
    Lines lLines;
    AlarmSet lAlarms(lOptions, lRegistry, "t", lLines.Sink());

    struct Step {
        const char* mpszWhat;
        AlarmSet::Figures mFigures;
        std::vector<std::string> mLines;
    };
    auto lFigures = [](double adSilent, uint64_t aiuUnits, uint64_t aiuLosses, uint64_t aiuCrc, uint64_t aiuModes) {
        AlarmSet::Figures lFigures;
        lFigures.mbEverReceived = true;
        lFigures.mdSilentSeconds = adSilent;
        lFigures.miuWindowUnits = aiuUnits;
        lFigures.miuWindowLosses = aiuLosses;
        lFigures.miuWindowCrcFailures = aiuCrc;
        lFigures.miuWindowModeChanges = aiuModes;
        lFigures.mMode = "B";
        return lFigures;
    };
    const Step kSteps[] = {
        {"all well", lFigures(0.4, 75, 0, 0, 0), {}},
        {"at the thresholds, not above", lFigures(4.9, 90, 10, 2, 0), {}},
        {"silence", lFigures(5.0, 90, 10, 2, 0), {"alarm raised: silence: no unit for 5.0 s"}},
        {"still silent: no second line", lFigures(9.0, 90, 10, 2, 0), {}},
        {"units again, losses and CRC above",
         lFigures(0.2, 80, 11, 3, 0),
         {"alarm cleared: silence", "alarm raised: loss: 11 of 91 units lost within 30 s (0.1209, above 0.1)",
          "alarm raised: crc: 3 CRC failures within 30 s (above 2)"}},
        {"a mode change", lFigures(0.2, 80, 11, 3, 1), {"alarm raised: mode_change: the DRM mode changed within 30 s, now B"}},
        {"all clear", lFigures(0.2, 75, 0, 0, 0),
         {"alarm cleared: loss", "alarm cleared: mode_change", "alarm cleared: crc"}},
    };
    double ldNow = 0;
    for (const Step& lStep : kSteps) {
        lLines.mLines.clear();
        lAlarms.Evaluate(lStep.mFigures, ldNow += 1);
        EXPECT_EQ(lLines.mLines, lStep.mLines) << lStep.mpszWhat;
    }
    EXPECT_NE(lRegistry.Render().find("t_alarm{alarm=\"silence\"} 0\n"), std::string::npos);
}

TEST(AlarmSetTest, OnlyTheAlarmsAskedForExistAndSilenceIsNoAlarmForAFileReadToItsEnd)
{
    AlarmSet::Options lOptions;
    lOptions.mdSilenceSeconds = 2;
    MetricsRegistry lRegistry;
    Lines lLines;
    AlarmSet lAlarms(lOptions, lRegistry, "t", lLines.Sink());
    ASSERT_EQ(lAlarms.Alarms().size(), 1u);
    AlarmSet::Figures lFigures;
    lFigures.mdSilentSeconds = 3;
    lFigures.mbLive = false;
    lAlarms.Evaluate(lFigures, 1);
    EXPECT_TRUE(lLines.mLines.empty());
    lFigures.mbLive = true;
    lAlarms.Evaluate(lFigures, 2);
    EXPECT_EQ(lLines.mLines, std::vector<std::string>{"alarm raised: silence: no unit yet after 3.0 s"});
    EXPECT_NE(lRegistry.Render().find("t_alarm{alarm=\"silence\"} 1\n"), std::string::npos);
    EXPECT_EQ(lRegistry.Render().find("loss"), std::string::npos);
}
