#include "media/monitor/AlarmSet.h"

#include <cstdio>

namespace {

std::string Format(const char* apszFormat, double adValue)
{
    char lszText[64];
    std::snprintf(lszText, sizeof lszText, apszFormat, adValue);
    return lszText;
}

} // namespace

AlarmSet::AlarmSet(const Options& aOptions, MetricsRegistry& aRegistry, const std::string& aPrefix,
                   std::function<void(bool, const std::string&)> aLine)
    : cOptions(aOptions), cLine(std::move(aLine))
{
    const std::string lHelp = "1 while the alarm is raised, 0 while it is clear";
    auto lAdd = [&](const char* apszName) {
        cAlarms.push_back(Alarm{apszName, false, 0, ""});
        cGauges.push_back(&aRegistry.AddGauge(aPrefix + "_alarm", lHelp, {{"alarm", apszName}}));
    };
    // Always in this order, so an alarm's index is fixed.
    if (cOptions.mdSilenceSeconds > 0) {
        lAdd("silence");
    }
    if (cOptions.mbLoss) {
        lAdd("loss");
    }
    if (cOptions.mbModeChange) {
        lAdd("mode_change");
    }
    if (cOptions.mbCrc) {
        lAdd("crc");
    }
}

void AlarmSet::Set(size_t aiIndex, bool abRaised, const std::string& aDetail, double adNow)
{
    Alarm& lAlarm = cAlarms[aiIndex];
    if (abRaised) {
        lAlarm.mDetail = aDetail;
    }
    if (lAlarm.mbRaised == abRaised) {
        return;
    }
    lAlarm.mbRaised = abRaised;
    lAlarm.mdSince = adNow;
    cGauges[aiIndex]->Set(abRaised ? 1 : 0);
    if (cLine) {
        cLine(abRaised, abRaised ? "alarm raised: " + lAlarm.mName + ": " + aDetail
                                 : "alarm cleared: " + lAlarm.mName);
    }
}

void AlarmSet::Evaluate(const Figures& aFigures, double adNowSeconds)
{
    const std::string lWindow = " within " + std::to_string(cOptions.miuWindowSeconds) + " s";
    for (size_t i = 0; i < cAlarms.size(); ++i) {
        const std::string& lName = cAlarms[i].mName;
        if (lName == "silence") {
            const bool lbSilent = aFigures.mbLive && aFigures.mdSilentSeconds >= cOptions.mdSilenceSeconds;
            Set(i, lbSilent,
                (aFigures.mbEverReceived ? "no unit for " : "no unit yet after ") +
                    Format("%.1f s", aFigures.mdSilentSeconds),
                adNowSeconds);
        } else if (lName == "loss") {
            const uint64_t liuExpected = aFigures.miuWindowUnits + aFigures.miuWindowLosses;
            const double ldFraction = liuExpected == 0 ? 0.0 : double(aFigures.miuWindowLosses) / double(liuExpected);
            Set(i, ldFraction > cOptions.mdLossFraction,
                std::to_string(aFigures.miuWindowLosses) + " of " + std::to_string(liuExpected) + " units lost" +
                    lWindow + Format(" (%.4f,", ldFraction) + Format(" above %g)", cOptions.mdLossFraction),
                adNowSeconds);
        } else if (lName == "mode_change") {
            Set(i, aFigures.miuWindowModeChanges > 0,
                "the DRM mode changed" + lWindow + ", now " + aFigures.mMode, adNowSeconds);
        } else if (lName == "crc") {
            Set(i, aFigures.miuWindowCrcFailures > cOptions.miuCrcFailures,
                std::to_string(aFigures.miuWindowCrcFailures) + " CRC failures" + lWindow + " (above " +
                    std::to_string(cOptions.miuCrcFailures) + ")",
                adNowSeconds);
        }
    }
}
