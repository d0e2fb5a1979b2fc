#include "player/PlayerMonitor.h"

#include "host/Clock.h"
#include "media/monitor/FeedMonitor.h"
#include "media/monitor/MonitorServer.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerReport.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

double Round3(double adValue)
{
    return std::round(adValue * 1000.0) / 1000.0;
}

} // namespace

PlayerMonitor::PlayerMonitor(PlayerReport& aReport, PlayerInterfaces& aInterfaces)
    : cReport(aReport)
    , cInterfaces(aInterfaces)
    , cDatagrams(cRegistry.AddCounter("mdiplayer_datagrams_sent_total", "UDP datagrams sent whole"))
    , cFailures(cRegistry.AddCounter("mdiplayer_send_failures_total",
                                     "Datagrams not sent: refused by the network or held back by the probe"))
    , cLate(cRegistry.AddCounter("mdiplayer_late_units_total", "Units sent more than 1 ms after their grid point"))
    , cReloads(cRegistry.AddCounter("mdiplayer_reloads_total", "Settings and recording re-read and applied (SIGHUP)"))
    , cReloadsRefused(cRegistry.AddCounter("mdiplayer_reloads_refused_total",
                                           "Reloads whose settings or recording were unusable (the old ones kept)"))
    , cDeviation(cRegistry.AddHistogram("mdiplayer_grid_deviation_seconds",
                                        "How long after its grid point each unit went out",
                                        FeedMonitor::DeviationBounds()))
{
    cRegistry.AddCallback("mdiplayer_units_sent_total", "Units that really went out (every fragment accepted)",
                          MetricsRegistry::Type::COUNTER, {}, [this] { return double(cReport.UnitsSent()); });
    cRegistry.AddCallback("mdiplayer_units_read_total", "Units taken from the recording, sent or skipped",
                          MetricsRegistry::Type::COUNTER, {}, [this] { return double(cReport.UnitsRead()); });
    cRegistry.AddCallback("mdiplayer_passes_total", "Completed passes of the recording", MetricsRegistry::Type::COUNTER,
                          {}, [this] { return double(cReport.Passes()); });
    cRegistry.AddCallback("mdiplayer_elapsed_seconds", "Seconds of playout", MetricsRegistry::Type::GAUGE, {},
                          [this] { return double(cReport.ElapsedMicros()) / 1e6; });
    cRegistry.AddCallback("mdiplayer_seconds_since_last_send", "Seconds since the last unit went out",
                          MetricsRegistry::Type::GAUGE, {}, [this] {
                              const uint64_t liuLast = ciuLastSentMicros.load();
                              const uint64_t liuNow = Clock::MonotonicMicros();
                              return liuLast == 0 || liuNow < liuLast ? 0.0 : double(liuNow - liuLast) / 1e6;
                          });
    cRegistry.SetInfo("mdiplayer_probe_info", "The reachability probe's state of the destination", {});
    cRegistry.SetInfo("mdiplayer_input_info", "What is played", {});
}

PlayerMonitor::~PlayerMonitor()
{
    if (cpServer) {
        cpServer->Stop();
    }
}

bool PlayerMonitor::Start(const std::string& aAddress, std::string* apError)
{
    cpServer = std::make_unique<MonitorServer>(MonitorServer::Documents{
        [this] { return MetricsText(); }, [this] { return StatusJson(); }, "mdiplayer " + cReport.GetFile()});
    return cpServer->Start(aAddress, apError);
}

std::string PlayerMonitor::Url() const
{
    return cpServer ? cpServer->Url() : std::string();
}

void PlayerMonitor::Record(uint64_t aiuDueMicros, uint64_t aiuSentMicros)
{
    if (!cbStarted.load(std::memory_order_relaxed)) {
        ciuStartMicros = aiuSentMicros;
        cbStarted = true;
    }
    ciuLastSentMicros.store(aiuSentMicros, std::memory_order_relaxed);
    const uint64_t liuLate = aiuSentMicros > aiuDueMicros ? aiuSentMicros - aiuDueMicros : 0;
    cDeviation.Observe(double(liuLate) / 1e6);
    if (liuLate > LATE_MICROS) {
        cLate.Add();
    }
    const uint64_t liuSecond = (aiuSentMicros - ciuStartMicros.load(std::memory_order_relaxed)) / 1000000;
    cHistory.AddUnit(liuSecond, double(liuLate) / 1000.0);
    // The sending task counts as it goes; these lag by the unit in flight.
    const UnitSink::SendFigures lFigures = cInterfaces.GetSendFigures();
    cDatagrams.Set(lFigures.miuDatagrams);
    cFailures.Set(lFigures.miuFailedSends);
    cHistory.AddFailures(liuSecond, lFigures.miuFailedSends - ciuFailuresSeen);
    ciuFailuresSeen = lFigures.miuFailedSends;
}

void PlayerMonitor::SetInput(const std::string& aFile)
{
    cRegistry.SetInfo("mdiplayer_input_info", "What is played", {{{"input", "recording"}, {"file", aFile}}});
}

void PlayerMonitor::CountReload(bool abApplied)
{
    (abApplied ? cReloads : cReloadsRefused).Add();
}

void PlayerMonitor::ShowLive(const std::string& aAddress)
{
    cLiveAddress = aAddress;
    cRegistry.AddCallback("mdiplayer_live_playing", "1 while the live feed is played, 0 while the recording stands in",
                          MetricsRegistry::Type::GAUGE, {}, [this] { return cReport.PlayingLive() ? 1.0 : 0.0; });
    cRegistry.AddCallback("mdiplayer_live_switches_total", "Switches between the live feed and the recording, by input",
                          MetricsRegistry::Type::COUNTER, {{"to", "recording"}},
                          [this] { return double(cReport.SwitchesToRecording()); });
    cRegistry.AddCallback("mdiplayer_live_switches_total", "", MetricsRegistry::Type::COUNTER, {{"to", "live"}},
                          [this] { return double(cReport.SwitchesToLive()); });
}

std::string PlayerMonitor::MetricsText()
{
    cRegistry.SetInfo("mdiplayer_probe_info", "The reachability probe's state of the destination",
                      {{{"state", cReport.ProbeState()}}});
    return cRegistry.Render();
}

std::string PlayerMonitor::StatusJson()
{
    nlohmann::ordered_json lStatus;
    const bool lbStarted = cbStarted.load();
    const uint64_t liuLast = ciuLastSentMicros.load();
    const uint64_t liuNow = Clock::MonotonicMicros();
    const double ldSilent = lbStarted && liuNow > liuLast ? double(liuNow - liuLast) / 1e6 : 0.0;
    lStatus["program"] = "mdiplayer";
    lStatus["state"] = !lbStarted ? "starting" : (ldSilent < 1.2 ? "playing" : "silent");
    lStatus["silent_s"] = Round3(ldSilent);
    lStatus["input"] = "recording";
    lStatus["file"] = cReport.GetFile();
    lStatus["units"] = cReport.UnitsSent();
    lStatus["units_read"] = cReport.UnitsRead();
    lStatus["passes"] = cReport.Passes();
    lStatus["elapsed_s"] = Round3(double(cReport.ElapsedMicros()) / 1e6);
    lStatus["datagrams"] = cDatagrams.Value();
    lStatus["send_failures"] = cFailures.Value();
    lStatus["late_units"] = cLate.Value();
    lStatus["reloads"] = cReloads.Value();
    lStatus["reloads_refused"] = cReloadsRefused.Value();
    lStatus["probe"] = cReport.ProbeState();
    if (!cLiveAddress.empty()) {
        const bool lbLive = cReport.PlayingLive();
        const std::string lReason = cReport.LastSwitchReason();
        lStatus["input"] = lbLive ? "live" : "recording";
        lStatus["live"] = {{"address", cLiveAddress},
                           {"playing", lbLive ? "live" : "recording"},
                           {"switches_to_recording", cReport.SwitchesToRecording()},
                           {"switches_to_live", cReport.SwitchesToLive()},
                           {"last_switch_reason", lReason.empty() ? nlohmann::ordered_json(nullptr)
                                                                  : nlohmann::ordered_json(lReason)}};
    }
    lStatus["deviation_p99_ms"] = cDeviation.Count() > 0 ? nlohmann::ordered_json(cDeviation.Quantile(0.99) * 1000.0)
                                                         : nlohmann::ordered_json(nullptr);
    lStatus["mode"] = nullptr;
    lStatus["alarms"] = nlohmann::ordered_json::array();
    nlohmann::ordered_json lUnits = nlohmann::ordered_json::array();
    nlohmann::ordered_json lLosses = nlohmann::ordered_json::array();
    nlohmann::ordered_json lDeviation = nlohmann::ordered_json::array();
    const uint64_t liuEnd = lbStarted && liuNow > ciuStartMicros.load() ? (liuNow - ciuStartMicros.load()) / 1000000 : 0;
    for (const PlayoutHistory::Second& lSecond : cHistory.Window(liuEnd)) {
        lUnits.push_back(lSecond.miuUnits);
        lLosses.push_back(lSecond.miuFailures);
        lDeviation.push_back(Round3(lSecond.mdDeviationMs));
    }
    lStatus["history"] = {{"seconds", PlayoutHistory::SECONDS},
                          {"units", lUnits},
                          {"losses", lLosses},
                          {"deviation_ms", lDeviation}};
    return lStatus.dump();
}
