#include "media/monitor/FeedMonitor.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

const char* const kPrefix = "mdiinfo";

// The summary's drop reasons, by the names its JSON gives them.
struct Reason {
    const char* mpszName;
    uint64_t ReceiveCounters::*mpField;
};
const Reason kReasons[] = {
    {"not_dcp", &ReceiveCounters::miuNotDcp},
    {"bad_pft_header_crc", &ReceiveCounters::miuBadHeaderCrc},
    {"bad_pft_header", &ReceiveCounters::miuBadHeader},
    {"duplicate_fragments", &ReceiveCounters::miuDuplicates},
    {"fec_failed", &ReceiveCounters::miuFecFailed},
    {"given_up", &ReceiveCounters::miuGivenUp},
    {"bad_af_crc", &ReceiveCounters::miuBadAfCrc},
    {"bad_af", &ReceiveCounters::miuBadAf},
    {"late_af", &ReceiveCounters::miuAfLate},
    {"missed_af", &ReceiveCounters::miuAfMissing},
};

// What cost the feed a unit (a repeated fragment or a late repeat does not).
bool IsLoss(const std::string& aReason)
{
    return aReason == "fec_failed" || aReason == "given_up" || aReason == "bad_af_crc" || aReason == "bad_af" ||
           aReason == "missed_af";
}

std::string Name(const char* apszRest)
{
    return std::string(kPrefix) + "_" + apszRest;
}

const char* KindWord(FeedMonitor::Kind aeKind)
{
    switch (aeKind) {
    case FeedMonitor::Kind::RECORDING:
        return "recording";
    case FeedMonitor::Kind::CAPTURE:
        return "capture";
    case FeedMonitor::Kind::LIVE:
        break;
    }
    return "live";
}

std::string Hex(uint32_t aiuValue)
{
    char lszText[16];
    std::snprintf(lszText, sizeof lszText, "0x%06X", aiuValue);
    return lszText;
}

double Round3(double adValue)
{
    return std::round(adValue * 1000.0) / 1000.0;
}

} // namespace

std::vector<double> FeedMonitor::DeviationBounds()
{
    return {0.00001, 0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.2};
}

std::vector<double> FeedMonitor::PeriodBounds()
{
    return {0.3, 0.39, 0.395, 0.399, 0.3995, 0.3999, 0.4, 0.4001, 0.4005, 0.401, 0.405, 0.41, 0.5, 0.8};
}

FeedMonitor::FeedMonitor(const Setup& aSetup, uint64_t aiuNowMicros)
    : cSetup(aSetup)
    , ciuStartMicros(aiuNowMicros)
    , cUnits(cRegistry.AddCounter(Name("units_received_total"), "MDI units received"))
    , cSuperFrames(cRegistry.AddCounter(Name("superframes_total"), "Complete super-frames received"))
    , cLost(cRegistry.AddCounter(Name("units_lost_total"), "Units missing from the frame counter (dlfc)"))
    , cFecRecoveries(cRegistry.AddCounter(Name("fec_recoveries_total"),
                                          "PFT packets the Reed-Solomon code rebuilt or corrected"))
    , cDeviation(cRegistry.AddHistogram(Name("grid_deviation_seconds"),
                                        "Deviation of each unit from the 400 ms grid fitted to the units so far",
                                        DeviationBounds()))
    , cPeriod(cRegistry.AddHistogram(Name("period_seconds"), "Time between units, per frame", PeriodBounds()))
    , cSinceLast(cRegistry.AddGauge(Name("seconds_since_last_unit"),
                                    "Seconds since the last unit arrived (since the start before the first)"))
    , cReceiving(cRegistry.AddGauge(Name("receiving"), "1 while units arrive, 0 while the feed is silent"))
{
    for (const Reason& lReason : kReasons) {
        cDropped[lReason.mpszName] = &cRegistry.AddCounter(
            Name("dropped_total"), "What the receiving stack dropped, by reason (malformed: TAG packets no MDI unit)",
            {{"reason", lReason.mpszName}});
    }
    cDropped["malformed"] = &cRegistry.AddCounter(Name("dropped_total"), "", {{"reason", "malformed"}});
    for (const char* lpszCheck : {"af", "pft_header", "fac", "sdc", "audio", "packet"}) {
        cCrc[lpszCheck] = &cRegistry.AddCounter(Name("crc_failures_total"), "Packets failing their CRC, by check",
                                                {{"check", lpszCheck}});
    }
    cRegistry.AddCallback(Name("mode_changes_total"), "Changes of the DRM mode between units",
                          MetricsRegistry::Type::COUNTER, {}, [this] { return double(ciuModeChanges); });
    cRegistry.SetInfo(Name("source_info"), "The source watched",
                      {{{"source", cSetup.mSource}, {"kind", KindWord(cSetup.meKind)}}});
    cRegistry.SetInfo(Name("drm_mode_info"), "The DRM mode of the last unit", {});
    cRegistry.SetInfo(Name("service_info"), "The services the FAC names, by short id", {});
    if (cSetup.mAlarms.Any()) {
        cpAlarms = std::make_unique<AlarmSet>(cSetup.mAlarms, cRegistry, kPrefix, cSetup.mAlarmLine);
    }
}

uint64_t FeedMonitor::HistorySecond(uint64_t aiuNowMicros) const
{
    if (cSetup.meKind == Kind::LIVE) {
        return (aiuNowMicros - ciuStartMicros) / 1000000;
    }
    return cHistory.Newest();
}

void FeedMonitor::AddUnit(const UnitDescription& aUnit, uint64_t aiuUnitMicros, bool abHasTime, uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    const uint64_t liuLostBefore = cCounts.LostUnits();
    const uint32_t liuStep = cbAny ? aUnit.miuDlfc - ciuLastDlfc : 1;
    const bool lbRestart = cbAny && (liuStep == 0 || liuStep > UnitStatistics::MAX_LOSS_RUN);
    cCounts.AddUnit(aUnit, 0, false);
    cUnits.Set(cCounts.Units());
    cSuperFrames.Set(cCounts.SuperFrames());
    cLost.Set(cCounts.LostUnits());
    cbAny = true;
    ciuLastDlfc = aUnit.miuDlfc;
    ciuLastArrival = aiuNowMicros;
    Timing(aiuUnitMicros, abHasTime, lbRestart ? 1 : liuStep, lbRestart, aiuNowMicros);
    cHistory.AddLosses(cHistory.Newest(), cCounts.LostUnits() - liuLostBefore);
    NoteMode(aUnit, cHistory.Newest());
}

void FeedMonitor::Timing(uint64_t aiuUnitMicros, bool abHasTime, uint32_t aiuStep,
                         bool abRestart, uint64_t aiuNowMicros)
{
    double ldDeviationMs = 0;
    bool lbObserved = false;
    if (!abHasTime || !cbTimed || abRestart || aiuUnitMicros < ciuLastUnitMicros) {
        // A new grid: the first unit, one without a time, a counter
        // restart or a time that goes back.
        cbTimed = abHasTime;
        ciuSegmentStart = aiuUnitMicros;
        ciuFrame = 0;
        ciuSegmentUnits = 1;
        cdOffsetSumMs = 0;
    } else {
        ciuFrame += aiuStep;
        const double ldPeriodMs = double(aiuUnitMicros - ciuLastUnitMicros) / 1000.0 / double(aiuStep);
        cPeriod.Observe(ldPeriodMs / 1000.0);
        ciuPeriodFrames += aiuStep;
        cdPeriodSumMs += double(aiuUnitMicros - ciuLastUnitMicros) / 1000.0;
        const double ldOffsetMs =
            double(aiuUnitMicros - ciuSegmentStart) / 1000.0 - double(ciuFrame) * UnitStatistics::FRAME_PERIOD_MS;
        cdOffsetSumMs += ldOffsetMs;
        ++ciuSegmentUnits;
        ldDeviationMs = ldOffsetMs - cdOffsetSumMs / double(ciuSegmentUnits);
        cDeviation.Observe(std::fabs(ldDeviationMs) / 1000.0);
        lbObserved = true;
    }
    ciuLastUnitMicros = aiuUnitMicros;
    uint64_t liuSecond = 0;
    if (cSetup.meKind == Kind::LIVE) {
        liuSecond = (aiuNowMicros - ciuStartMicros) / 1000000;
    } else {
        // A file's chart follows its own times; units without one are
        // laid out 400 ms apart after the last.
        if (!cbHistoryByUnit) {
            cbHistoryByUnit = true;
            ciuHistoryBase = abHasTime ? aiuUnitMicros : 0;
        }
        if (abHasTime && aiuUnitMicros >= ciuHistoryBase) {
            liuSecond = (aiuUnitMicros - ciuHistoryBase) / 1000000;
        } else {
            liuSecond = cHistory.Newest() + ((cCounts.Units() % 3) == 0 ? 1 : 0);
        }
    }
    cHistory.AddUnit(liuSecond, lbObserved ? ldDeviationMs : 0.0);
}

void FeedMonitor::NoteMode(const UnitDescription& aUnit, uint64_t aiuSecond)
{
    const std::string lMode = aUnit.ModeText();
    if (lMode != cMode) {
        if (!cMode.empty()) {
            ++ciuModeChanges;
            cModeChangeSeconds.push_back(aiuSecond);
            if (cModeChangeSeconds.size() > 64) {
                cModeChangeSeconds.erase(cModeChangeSeconds.begin());
            }
        }
        cMode = lMode;
        cRegistry.SetInfo(Name("drm_mode_info"), "The DRM mode of the last unit",
                          {{{"robustness", UnitDescription::RobustnessMode(aUnit.miuRobustness)},
                            {"spectrum_occupancy", UnitDescription::SpectrumOccupancy(aUnit.mcFac[0])},
                            {"sdc_mode", UnitDescription::SdcMode(aUnit.mcFac[1])},
                            {"msc_mode", UnitDescription::MscMode(aUnit.mcFac[1])},
                            {"interleaving", UnitDescription::Interleaving(aUnit.mcFac[0])}}});
    }
    // The FAC's service parameters follow its 20 bits of channel
    // parameters: service identifier (24 bits), short id (2), audio CA (1),
    // language (4), audio/data flag (1).
    const uint8_t* lpFac = aUnit.mcFac;
    const uint32_t liuServiceId = (uint32_t(lpFac[2] & 0x0F) << 20) | (uint32_t(lpFac[3]) << 12) |
                                  (uint32_t(lpFac[4]) << 4) | (lpFac[5] >> 4);
    const uint8_t liuShortId = (lpFac[5] >> 2) & 3;
    const bool lbAudio = ((lpFac[6] >> 4) & 1) == 0;
    auto lFound = cServices.find(liuShortId);
    if (lFound == cServices.end() || lFound->second.miuServiceId != liuServiceId ||
        lFound->second.mbAudio != lbAudio) {
        cServices[liuShortId] = Service{liuServiceId, lbAudio};
        std::vector<MetricsRegistry::Labels> lSeries;
        for (const auto& [liuId, lService] : cServices) {
            lSeries.push_back({{"short_id", std::to_string(liuId)},
                               {"service_id", Hex(lService.miuServiceId)},
                               {"kind", lService.mbAudio ? "audio" : "data"}});
        }
        cRegistry.SetInfo(Name("service_info"), "The services the FAC names, by short id", lSeries);
    }
}

void FeedMonitor::AddMalformed(uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cCounts.AddMalformed();
    cDropped["malformed"]->Set(cCounts.Malformed());
    cHistory.AddLosses(HistorySecond(aiuNowMicros), 1);
}

void FeedMonitor::SetReceiveCounters(const ReceiveCounters& aCounters, uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    const uint64_t liuSecond = HistorySecond(aiuNowMicros);
    for (const Reason& lReason : kReasons) {
        const uint64_t liuBefore = cReceived.*lReason.mpField;
        const uint64_t liuNow = aCounters.*lReason.mpField;
        cDropped[lReason.mpszName]->Set(liuNow);
        if (IsLoss(lReason.mpszName) && liuNow > liuBefore) {
            cHistory.AddLosses(liuSecond, liuNow - liuBefore);
        }
    }
    const uint64_t liuCrcBefore = cReceived.miuBadAfCrc + cReceived.miuBadHeaderCrc;
    const uint64_t liuCrcNow = aCounters.miuBadAfCrc + aCounters.miuBadHeaderCrc;
    if (liuCrcNow > liuCrcBefore) {
        cHistory.AddCrcFailures(liuSecond, liuCrcNow - liuCrcBefore);
    }
    cCrc["af"]->Set(aCounters.miuBadAfCrc);
    cCrc["pft_header"]->Set(aCounters.miuBadHeaderCrc);
    cFecRecoveries.Set(aCounters.miuFecRecovered);
    cReceived = aCounters;
}

void FeedMonitor::SetMultiplex(const MultiplexCheck& aCheck, uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cCrc["fac"]->Set(aCheck.FacCrcFailures());
    cCrc["sdc"]->Set(aCheck.SdcCrcFailures());
    cCrc["audio"]->Set(aCheck.AudioCrcFailures());
    cCrc["packet"]->Set(aCheck.PacketCrcFailures());
    const uint64_t liuNow =
        aCheck.FacCrcFailures() + aCheck.SdcCrcFailures() + aCheck.AudioCrcFailures() + aCheck.PacketCrcFailures();
    if (liuNow > ciuMultiplexCrc) {
        cHistory.AddCrcFailures(cSetup.meKind == Kind::LIVE ? HistorySecond(aiuNowMicros) : cHistory.Newest(),
                                liuNow - ciuMultiplexCrc);
    }
    ciuMultiplexCrc = liuNow;
}

void FeedMonitor::SetEnded(uint64_t)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cbEnded = true;
}

double FeedMonitor::SilentSeconds(uint64_t aiuNowMicros) const
{
    const uint64_t liuFrom = cbAny ? ciuLastArrival : ciuStartMicros;
    return aiuNowMicros > liuFrom ? double(aiuNowMicros - liuFrom) / 1e6 : 0.0;
}

std::string FeedMonitor::State(uint64_t aiuNowMicros) const
{
    if (cbEnded) {
        return "ended";
    }
    if (!cbAny) {
        return "never_received";
    }
    return SilentSeconds(aiuNowMicros) < RECEIVING_SECONDS ? "receiving" : "silent";
}

AlarmSet::Figures FeedMonitor::Figures(uint64_t aiuNowMicros) const
{
    AlarmSet::Figures lFigures;
    const uint32_t liuWindow = cSetup.mAlarms.miuWindowSeconds;
    lFigures.mbLive = !cbEnded && cSetup.meKind == Kind::LIVE;
    lFigures.mbEverReceived = cbAny;
    lFigures.mdSilentSeconds = SilentSeconds(aiuNowMicros);
    const uint64_t liuEnd = HistorySecond(aiuNowMicros);
    const FeedHistory::Second lSum = cHistory.Sum(liuEnd, liuWindow);
    lFigures.miuWindowUnits = lSum.miuUnits;
    lFigures.miuWindowLosses = lSum.miuLosses;
    lFigures.miuWindowCrcFailures = lSum.miuCrcFailures;
    for (uint64_t liuSecond : cModeChangeSeconds) {
        if (liuSecond + liuWindow > liuEnd) {
            ++lFigures.miuWindowModeChanges;
        }
    }
    lFigures.mMode = cMode.empty() ? "-" : cMode;
    return lFigures;
}

void FeedMonitor::Tick(uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    if (cpAlarms) {
        cpAlarms->Evaluate(Figures(aiuNowMicros), double(aiuNowMicros - ciuStartMicros) / 1e6);
    }
}

void FeedMonitor::UpdateGauges(uint64_t aiuNowMicros)
{
    cSinceLast.Set(SilentSeconds(aiuNowMicros));
    cReceiving.Set(State(aiuNowMicros) == "receiving" ? 1 : 0);
}

std::string FeedMonitor::MetricsText(uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    UpdateGauges(aiuNowMicros);
    return cRegistry.Render();
}

std::string FeedMonitor::StatusJson(uint64_t aiuNowMicros)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    UpdateGauges(aiuNowMicros);
    Json lStatus;
    lStatus["source"] = cSetup.mSource;
    lStatus["kind"] = KindWord(cSetup.meKind);
    lStatus["state"] = State(aiuNowMicros);
    lStatus["silent_s"] = Round3(SilentSeconds(aiuNowMicros));
    lStatus["seconds_since_last_unit"] = cbAny ? Json(Round3(SilentSeconds(aiuNowMicros))) : Json(nullptr);
    lStatus["units"] = cCounts.Units();
    lStatus["superframes"] = cCounts.SuperFrames();
    lStatus["units_lost"] = cCounts.LostUnits();
    lStatus["dlfc_gaps"] = cCounts.DlfcGaps();
    Json lDropped = Json::object();
    for (const Reason& lReason : kReasons) {
        lDropped[lReason.mpszName] = cReceived.*lReason.mpField;
    }
    lDropped["malformed"] = cCounts.Malformed();
    lStatus["dropped"] = lDropped;
    lStatus["fec_recoveries"] = cReceived.miuFecRecovered;
    Json lCrc = Json::object();
    for (const auto& [lCheck, lpCounter] : cCrc) {
        lCrc[lCheck] = lpCounter->Value();
    }
    lStatus["crc_failures"] = lCrc;
    if (cMode.empty()) {
        lStatus["mode"] = nullptr;
    } else {
        lStatus["mode"] = cMode;
    }
    lStatus["mode_changes"] = ciuModeChanges;
    Json lServices = Json::array();
    for (const auto& [liuId, lService] : cServices) {
        lServices.push_back({{"short_id", liuId},
                             {"service_id", Hex(lService.miuServiceId)},
                             {"kind", lService.mbAudio ? "audio" : "data"}});
    }
    lStatus["services"] = lServices;
    lStatus["mean_period_ms"] = ciuPeriodFrames > 0 ? Json(Round3(cdPeriodSumMs / double(ciuPeriodFrames))) : Json(nullptr);
    lStatus["deviation_p99_ms"] = cDeviation.Count() > 0 ? Json(cDeviation.Quantile(0.99) * 1000.0) : Json(nullptr);
    Json lAlarms = Json::array();
    if (cpAlarms) {
        for (const AlarmSet::Alarm& lAlarm : cpAlarms->Alarms()) {
            lAlarms.push_back({{"alarm", lAlarm.mName},
                               {"raised", lAlarm.mbRaised},
                               {"since_s", Round3(lAlarm.mdSince)},
                               {"detail", lAlarm.mbRaised ? Json(lAlarm.mDetail) : Json(nullptr)}});
        }
    }
    lStatus["alarms"] = lAlarms;
    const uint64_t liuEnd = HistorySecond(aiuNowMicros);
    Json lUnits = Json::array();
    Json lLosses = Json::array();
    Json lDeviation = Json::array();
    for (const FeedHistory::Second& lSecond : cHistory.Window(liuEnd, CHART_SECONDS)) {
        lUnits.push_back(lSecond.miuUnits);
        lLosses.push_back(lSecond.miuLosses);
        lDeviation.push_back(Round3(lSecond.mdDeviationMs));
    }
    lStatus["history"] = {{"seconds", CHART_SECONDS},
                          {"units", lUnits},
                          {"losses", lLosses},
                          {"deviation_ms", lDeviation}};
    return lStatus.dump();
}
