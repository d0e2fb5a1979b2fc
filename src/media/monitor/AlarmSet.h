#pragma once

#include "media/monitor/MetricsRegistry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The alarms a monitor was asked for, each raised and cleared as the feed's
// figures cross its threshold: as a metric (1 raised, 0 clear), in the
// status document, and one line through the callback at each change.
class AlarmSet {
public:
    struct Options {
        double mdSilenceSeconds = 0;    // no unit for this long; 0: off
        bool mbLoss = false;            // lost fraction of the window above mdLossFraction
        double mdLossFraction = 0;
        uint32_t miuWindowSeconds = 60; // for the loss, CRC and mode alarms
        bool mbModeChange = false;      // the DRM mode changed within the window
        bool mbCrc = false;             // more than miuCrcFailures CRC failures within the window
        uint64_t miuCrcFailures = 0;
        bool Any() const { return mdSilenceSeconds > 0 || mbLoss || mbModeChange || mbCrc; }
    };

    // The figures each evaluation looks at.
    struct Figures {
        bool mbLive = true;           // silence means nothing once a file has been read
        bool mbEverReceived = false;
        double mdSilentSeconds = 0;   // since the last unit (or since the start)
        uint64_t miuWindowUnits = 0;  // within the window
        uint64_t miuWindowLosses = 0;
        uint64_t miuWindowCrcFailures = 0;
        uint64_t miuWindowModeChanges = 0;
        std::string mMode;            // the mode now, for the message
    };

    struct Alarm {
        std::string mName;
        bool mbRaised = false;
        double mdSince = 0; // seconds on the caller's clock when it last changed
        std::string mDetail;
    };

    // aLine takes each raised or cleared alarm's line ("raised: ..."); the
    // alarms' metrics go into aRegistry under aPrefix ("mdiinfo").
    AlarmSet(const Options& aOptions, MetricsRegistry& aRegistry, const std::string& aPrefix,
             std::function<void(bool abRaised, const std::string& aLine)> aLine);

    // adNowSeconds: the caller's clock, for the alarms' "since".
    void Evaluate(const Figures& aFigures, double adNowSeconds);
    const std::vector<Alarm>& Alarms() const { return cAlarms; }
    const Options& GetOptions() const { return cOptions; }

private:
    void Set(size_t aiIndex, bool abRaised, const std::string& aDetail, double adNow);

    const Options cOptions;
    std::function<void(bool, const std::string&)> cLine;
    std::vector<Alarm> cAlarms;
    std::vector<Gauge*> cGauges;
};
