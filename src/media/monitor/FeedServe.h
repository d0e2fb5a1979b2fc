#pragma once

#include "networking/layers/ReceiveCounters.h"
#include "media/monitor/AlarmSet.h"
#include "media/monitor/FeedMonitor.h"
#include "media/monitor/MonitorServer.h"

#include <cstdint>
#include <memory>
#include <string>

class UnitDescription;

// mdiinfo's monitor: its options (--serve and the alarms), and while the
// source is read the feed's figures served over HTTP and the alarms'
// lines on standard error. Does nothing unless one of its options is given.
class FeedServe {
public:
    enum class Option { SERVE, ALARM_SILENCE, ALARM_LOSS, ALARM_WINDOW, ALARM_MODE_CHANGE, ALARM_CRC };

    explicit FeedServe(const char* apszProgram) : cpszProgram(apszProgram) {}

    // An option's argument (null for ALARM_MODE_CHANGE); false after a
    // message on standard error for a wrong one.
    bool SetOption(Option aeOption, const char* apszArgument);
    bool IsActive() const { return !cAddress.empty() || cAlarms.Any(); }
    bool IsServing() const { return !cAddress.empty(); }

    // After the source is open; prints where it serves on standard error.
    // False with the reason in *apError.
    bool Start(const std::string& aSource, FeedMonitor::Kind aeKind, uint64_t aiuNowMicros, std::string* apError);
    void AddUnit(const UnitDescription& aUnit, uint64_t aiuUnitMicros, bool abHasTime, uint64_t aiuNowMicros);
    void AddMalformed(uint64_t aiuNowMicros);
    void SetMultiplex(const MultiplexCheck& aCheck, uint64_t aiuNowMicros);
    // Between units: the stack's counts and the alarms, a few times a
    // second at most.
    void Tick(const ReceiveCounters& aCounters, uint64_t aiuNowMicros);
    // The source has been read (a file) or watched (a live feed) to its
    // end: the final counts.
    void End(const ReceiveCounters& aCounters, bool abSourceEnded, uint64_t aiuNowMicros);
    // For a recording or capture that has been read: keeps serving the
    // final figures until SIGINT or SIGTERM.
    void ServeUntilStopped();

    // How often Tick looks at the counts and alarms.
    static constexpr uint64_t TICK_MICROS = 200000;

private:
    const char* cpszProgram;
    std::string cAddress;
    AlarmSet::Options cAlarms;
    std::unique_ptr<FeedMonitor> cpMonitor;
    std::unique_ptr<MonitorServer> cpServer;
    bool cbTicked = false;
    uint64_t ciuLastTick = 0;
};
