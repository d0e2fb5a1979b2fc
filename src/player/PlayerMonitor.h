#pragma once

#include "media/monitor/MetricsRegistry.h"
#include "player/PlayoutHistory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class MonitorServer;
class PlayerInterfaces;
class PlayerReport;

// The player's figures over HTTP (--http): units sent and read, passes,
// datagrams and failed sends, the probe's state, late units and the
// deviation of the sends from their grid points, the input played (with a
// live feed: which one, and the switches between them). The
// pacing thread records without a lock (Record); the documents are made on
// the server's threads.
class PlayerMonitor {
public:
    // A send this long after its grid point counts as late.
    static constexpr uint64_t LATE_MICROS = 1000;

    // Views that outlive the monitor.
    PlayerMonitor(PlayerReport& aReport, PlayerInterfaces& aInterfaces);
    ~PlayerMonitor();

    // Serves on aAddress; false with the reason.
    bool Start(const std::string& aAddress, std::string* apError);
    std::string Url() const;

    // Pacing thread: a unit went out at aiuSentMicros, due at aiuDueMicros.
    void Record(uint64_t aiuDueMicros, uint64_t aiuSentMicros);
    // The recording now played (after a reload too).
    void SetInput(const std::string& aFile);
    void CountReload(bool abApplied);
    // A live feed at aAddress plays, the recording as its fallback: its
    // state and switches join the documents.
    void ShowLive(const std::string& aAddress);

    std::string MetricsText();
    std::string StatusJson();

private:
    PlayerReport& cReport;
    PlayerInterfaces& cInterfaces;
    MetricsRegistry cRegistry;
    Counter& cDatagrams;
    Counter& cFailures;
    Counter& cLate;
    Counter& cReloads;
    Counter& cReloadsRefused;
    Histogram& cDeviation;
    PlayoutHistory cHistory;
    std::string cLiveAddress; // set before the server starts
    std::atomic<bool> cbStarted{false};
    std::atomic<uint64_t> ciuStartMicros{0};
    std::atomic<uint64_t> ciuLastSentMicros{0};
    uint64_t ciuFailuresSeen = 0;
    std::unique_ptr<MonitorServer> cpServer;
};
