#pragma once

#include "networking/layers/ReceiveCounters.h"
#include "media/analysis/MultiplexCheck.h"
#include "media/analysis/UnitDescription.h"
#include "media/analysis/UnitStatistics.h"
#include "media/monitor/AlarmSet.h"
#include "media/monitor/FeedHistory.h"
#include "media/monitor/MetricsRegistry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// What mdiinfo serves about the feed it watches: the summary's counts as
// they grow (through the same statistics), the timing against the 400 ms
// grid as histograms, the DRM mode and the services the FAC names, the
// feed's state, its last minutes second by second, and the alarms. The
// reading thread adds; the HTTP threads read; one lock between them. Every
// time is handed in: aiuNowMicros on the monotonic clock, unit times on
// whatever clock the units carry (arrival, record or capture time).
class FeedMonitor {
public:
    enum class Kind { LIVE, RECORDING, CAPTURE };

    struct Setup {
        std::string mSource;
        Kind meKind = Kind::LIVE;
        AlarmSet::Options mAlarms;
        // Each raised or cleared alarm's line.
        std::function<void(bool abRaised, const std::string& aLine)> mAlarmLine;
    };

    // Seconds of history the status document carries for the charts.
    static constexpr uint32_t CHART_SECONDS = 300;
    // A live feed counts as receiving while its last unit is this recent.
    static constexpr double RECEIVING_SECONDS = 1.2;

    FeedMonitor(const Setup& aSetup, uint64_t aiuNowMicros);

    // abHasTime false: the unit has no time of its own (a record without a
    // "time" item), so it starts a new grid and the chart takes it by
    // aiuNowMicros.
    void AddUnit(const UnitDescription& aUnit, uint64_t aiuUnitMicros, bool abHasTime, uint64_t aiuNowMicros);
    void AddMalformed(uint64_t aiuNowMicros);
    // The receiving stack's counts so far; what grew since the last call
    // goes into the history at aiuNowMicros.
    void SetReceiveCounters(const ReceiveCounters& aCounters, uint64_t aiuNowMicros);
    // What the multiplex check found so far (FAC, SDC, audio and data
    // packet CRCs); what grew since the last call goes into the history.
    void SetMultiplex(const MultiplexCheck& aCheck, uint64_t aiuNowMicros);
    // A recording or capture has been read to its end.
    void SetEnded(uint64_t aiuNowMicros);
    // Looks at the alarms; call it a few times a second.
    void Tick(uint64_t aiuNowMicros);

    std::string MetricsText(uint64_t aiuNowMicros);
    std::string StatusJson(uint64_t aiuNowMicros);

    // Deviation buckets (seconds) and period buckets (seconds) of the
    // histograms, shared with the player's.
    static std::vector<double> DeviationBounds();
    static std::vector<double> PeriodBounds();

private:
    // Under cLock.
    void Timing(uint64_t aiuUnitMicros, bool abHasTime, uint32_t aiuStep, bool abRestart,
                uint64_t aiuNowMicros);
    void NoteMode(const UnitDescription& aUnit, uint64_t aiuSecond);
    void UpdateGauges(uint64_t aiuNowMicros);
    uint64_t HistorySecond(uint64_t aiuNowMicros) const;
    double SilentSeconds(uint64_t aiuNowMicros) const;
    std::string State(uint64_t aiuNowMicros) const;
    AlarmSet::Figures Figures(uint64_t aiuNowMicros) const;

    const Setup cSetup;
    const uint64_t ciuStartMicros;
    std::mutex cLock;
    MetricsRegistry cRegistry;
    UnitStatistics cCounts{false};
    ReceiveCounters cReceived;
    FeedHistory cHistory;
    std::unique_ptr<AlarmSet> cpAlarms;

    Counter& cUnits;
    Counter& cSuperFrames;
    Counter& cLost;
    Counter& cFecRecoveries;
    std::map<std::string, Counter*> cDropped;
    std::map<std::string, Counter*> cCrc;
    uint64_t ciuMultiplexCrc = 0; // the multiplex's CRC failures added to the history
    Histogram& cDeviation;
    Histogram& cPeriod;
    Gauge& cSinceLast;
    Gauge& cReceiving;

    bool cbEnded = false;
    bool cbAny = false;
    uint64_t ciuLastArrival = 0;
    uint32_t ciuLastDlfc = 0;
    std::string cMode;
    uint64_t ciuModeChanges = 0;
    std::vector<uint64_t> cModeChangeSeconds; // the last few, for the alarm's window
    struct Service {
        uint32_t miuServiceId;
        bool mbAudio;
    };
    std::map<uint8_t, Service> cServices; // by short id

    // The grid so far: its segment's first time, frames since then and the
    // running mean of the offsets from the grid.
    bool cbTimed = false;
    uint64_t ciuSegmentStart = 0;
    uint64_t ciuLastUnitMicros = 0;
    uint64_t ciuFrame = 0;
    uint64_t ciuSegmentUnits = 0;
    double cdOffsetSumMs = 0;
    uint64_t ciuPeriodFrames = 0;
    double cdPeriodSumMs = 0;
    // History seconds of units without a time of their own follow the host.
    bool cbHistoryByUnit = false;
    uint64_t ciuHistoryBase = 0;
};
