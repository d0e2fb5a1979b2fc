#include "media/monitor/FeedServe.h"

#include "host/Clock.h"
#include "host/JournalStream.h"
#include "media/cli/StopSignal.h"
#include "media/cli/ToolOptions.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A non-negative number of its own, such as 0.05 or 10.
bool Number(const char* apszText, double adMax, double* apdValue)
{
    char* lpszEnd = nullptr;
    const double ldValue = std::strtod(apszText, &lpszEnd);
    if (lpszEnd == apszText || *lpszEnd != '\0' || !(ldValue >= 0) || ldValue > adMax) {
        return false;
    }
    *apdValue = ldValue;
    return true;
}

} // namespace

bool FeedServe::SetOption(Option aeOption, const char* apszArgument)
{
    double ldValue = 0;
    uint64_t liuValue = 0;
    switch (aeOption) {
    case Option::SERVE: {
        std::string lHost;
        uint16_t lwPort = 0;
        std::string lError;
        if (!MonitorServer::ParseAddress(apszArgument, &lHost, &lwPort, &lError)) {
            std::fprintf(stderr, "%s: --serve: %s\n", cpszProgram, lError.c_str());
            return false;
        }
        cAddress = apszArgument;
        return true;
    }
    case Option::ALARM_SILENCE:
        if (!Number(apszArgument, 86400, &ldValue) || ldValue <= 0) {
            std::fprintf(stderr, "%s: --alarm-silence: '%s' is no number of seconds above 0\n", cpszProgram,
                         apszArgument);
            return false;
        }
        cAlarms.mdSilenceSeconds = ldValue;
        return true;
    case Option::ALARM_LOSS:
        if (!Number(apszArgument, 1, &ldValue)) {
            std::fprintf(stderr, "%s: --alarm-loss: '%s' is no fraction from 0 to 1\n", cpszProgram, apszArgument);
            return false;
        }
        cAlarms.mbLoss = true;
        cAlarms.mdLossFraction = ldValue;
        return true;
    case Option::ALARM_WINDOW:
        if (!ToolOptions::Unsigned(cpszProgram, "--alarm-window", apszArgument, 1, 600, &liuValue)) {
            return false;
        }
        cAlarms.miuWindowSeconds = static_cast<uint32_t>(liuValue);
        return true;
    case Option::ALARM_MODE_CHANGE:
        cAlarms.mbModeChange = true;
        return true;
    case Option::ALARM_CRC:
        if (!ToolOptions::Unsigned(cpszProgram, "--alarm-crc", apszArgument, 0, UINT32_MAX, &liuValue)) {
            return false;
        }
        cAlarms.mbCrc = true;
        cAlarms.miuCrcFailures = liuValue;
        return true;
    }
    return false;
}

bool FeedServe::Start(const std::string& aSource, FeedMonitor::Kind aeKind, uint64_t aiuNowMicros,
                      std::string* apError)
{
    FeedMonitor::Setup lSetup;
    lSetup.mSource = aSource;
    lSetup.meKind = aeKind;
    lSetup.mAlarms = cAlarms;
    const std::string lProgram = cpszProgram;
    lSetup.mAlarmLine = [lProgram](bool abRaised, const std::string& aLine) {
        const std::string lText = JournalStream::Mark(2, abRaised ? JournalStream::WARNING : JournalStream::NOTICE,
                                                      lProgram + ": " + aLine + "\n");
        std::fputs(lText.c_str(), stderr);
        std::fflush(stderr);
    };
    cpMonitor = std::make_unique<FeedMonitor>(lSetup, aiuNowMicros);
    if (cAddress.empty()) {
        return true;
    }
    FeedMonitor* lpMonitor = cpMonitor.get();
    cpServer = std::make_unique<MonitorServer>(MonitorServer::Documents{
        [lpMonitor] { return lpMonitor->MetricsText(Clock::MonotonicMicros()); },
        [lpMonitor] { return lpMonitor->StatusJson(Clock::MonotonicMicros()); },
        lProgram + " " + aSource});
    if (!cpServer->Start(cAddress, apError)) {
        return false;
    }
    std::fprintf(stderr, "%s: serving %s (metrics, status.json)\n", cpszProgram, cpServer->Url().c_str());
    std::fflush(stderr);
    return true;
}

void FeedServe::AddUnit(const UnitDescription& aUnit, uint64_t aiuUnitMicros, bool abHasTime, uint64_t aiuNowMicros)
{
    if (cpMonitor) {
        cpMonitor->AddUnit(aUnit, aiuUnitMicros, abHasTime, aiuNowMicros);
    }
}

void FeedServe::SetMultiplex(const MultiplexCheck& aCheck, uint64_t aiuNowMicros)
{
    if (cpMonitor) {
        cpMonitor->SetMultiplex(aCheck, aiuNowMicros);
    }
}

void FeedServe::AddMalformed(uint64_t aiuNowMicros)
{
    if (cpMonitor) {
        cpMonitor->AddMalformed(aiuNowMicros);
    }
}

void FeedServe::Tick(const ReceiveCounters& aCounters, uint64_t aiuNowMicros)
{
    if (!cpMonitor || (cbTicked && aiuNowMicros - ciuLastTick < TICK_MICROS)) {
        return;
    }
    cbTicked = true;
    ciuLastTick = aiuNowMicros;
    cpMonitor->SetReceiveCounters(aCounters, aiuNowMicros);
    cpMonitor->Tick(aiuNowMicros);
}

void FeedServe::End(const ReceiveCounters& aCounters, bool abSourceEnded, uint64_t aiuNowMicros)
{
    if (!cpMonitor) {
        return;
    }
    cpMonitor->SetReceiveCounters(aCounters, aiuNowMicros);
    if (abSourceEnded) {
        cpMonitor->SetEnded(aiuNowMicros);
    }
    cpMonitor->Tick(aiuNowMicros);
}

void FeedServe::ServeUntilStopped()
{
    if (!cpServer) {
        return;
    }
    while (StopSignal::SleepMs(500)) {
    }
}
