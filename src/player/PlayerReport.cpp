#include "player/PlayerReport.h"

#include "player/PlayerOutput.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "drmutil/Resolve.h"
#include "host/Clock.h"
#include "host/SafeFileWriter.h"
#include "media/cli/JsonText.h"
#include "player/PlayerConsole.h"
#include "player/PlayerOptions.h"
#include "player/PlayerOutputs.h"
#include "player/PlayoutClock.h"
#include "player/UnitSink.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string LocalTime()
{
    char lszText[32];
    Clock::FormatLocalTime(lszText, sizeof lszText, "%Y-%m-%d %H:%M:%S");
    return lszText;
}

// ISO 8601 with the offset from UTC ("2024-05-01T12:00:00+02:00").
std::string LocalTimeIso()
{
    char lszText[40];
    if (Clock::FormatLocalTime(lszText, sizeof lszText, "%Y-%m-%dT%H:%M:%S%z") == 0) {
        return "";
    }
    std::string lText = lszText;
    if (lText.size() >= 5) {
        lText.insert(lText.size() - 2, ":");
    }
    return lText;
}

std::string Count(uint64_t aiuCount, const char* apszOne, const char* apszMany)
{
    return std::to_string(aiuCount) + " " + (aiuCount == 1 ? apszOne : apszMany);
}

std::string Seconds(uint64_t aiuMicros)
{
    char lszText[32];
    std::snprintf(lszText, sizeof lszText, "%.1f", static_cast<double>(aiuMicros) / 1e6);
    return lszText;
}

// "2", "0.5": a duration as the user would have written it.
std::string ShortSeconds(uint64_t aiuMicros)
{
    char lszText[32];
    std::snprintf(lszText, sizeof lszText, "%g", static_cast<double>(aiuMicros) / 1e6);
    return lszText;
}

const char* SignalName(int aiSignal)
{
    switch (aiSignal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

const char* EndingWord(PlayerReport::Ending aeEnding)
{
    switch (aeEnding) {
    case PlayerReport::Ending::PASSES:
        return "passes";
    case PlayerReport::Ending::DURATION:
        return "duration";
    case PlayerReport::Ending::QUIT:
        return "quit";
    case PlayerReport::Ending::SIGNAL:
        return "signal";
    case PlayerReport::Ending::RECORDED:
        return "recorded";
    case PlayerReport::Ending::FAILURE:
        return "failure";
    case PlayerReport::Ending::NONE:
        break;
    }
    return "unknown";
}

// The failure's message and, where it says more, its cause: "DRM Sender
// Error 12 (the destination ... does not answer ...)".
std::string FailureWithCause(PlayerConsole& aConsole)
{
    const std::string lFailure = aConsole.GetFailure();
    const std::string lCause = aConsole.GetCause();
    if (lCause.empty() || lCause == lFailure) {
        return lFailure;
    }
    return lFailure.empty() ? lCause : lFailure + " (" + lCause + ")";
}

} // namespace

PlayerReport::PlayerReport(const PlayerOptions& aOptions, PlayerConsole& aConsole, PlayoutClock& aClock)
    : cOptions(aOptions), cConsole(aConsole), cClock(aClock), cbEnabled(aOptions.mbReport)
{
}

void PlayerReport::SetFile(const std::string& aFile)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cFile = aFile;
}

void PlayerReport::SetDestination(const std::string& aAddress, int32_t aiPort)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cAddress = aAddress;
    cDestination = aAddress + ":" + std::to_string(aiPort);
}

void PlayerReport::AttachSender(const UnitSink* apSender)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cpSender = apSender;
}

void PlayerReport::DetachSender()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    if (cpSender != nullptr) {
        ciuSent = cpSender->GetSentCount();
        cSentFigures = cpSender->GetSendFigures();
        cpSender = nullptr;
    }
}

uint64_t PlayerReport::UnitsSent()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cpSender != nullptr ? cpSender->GetSentCount() : ciuSent;
}

void PlayerReport::StartPlayout()
{
    const uint64_t liuNow = cClock.NowMicros();
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        cStarted = LocalTimeIso();
    }
    ciuNextStatus = liuNow + cOptions.miuStatusMicros;
    ciuPlayoutStart = liuNow;
    cbPlayoutStarted = true;
}

uint64_t PlayerReport::ElapsedMicros() const
{
    return cbPlayoutStarted.load() ? cClock.NowMicros() - ciuPlayoutStart.load() : 0;
}

uint64_t PlayerReport::Passes() const
{
    const uint64_t liuPerPass = ciuUnitsPerPass.load();
    return liuPerPass == 0 ? 0 : ciuRead.load() / liuPerPass;
}

bool PlayerReport::HasStatusLines() const
{
    return cbEnabled && cOptions.miuStatusMicros != 0 && cbPlayoutStarted.load();
}

void PlayerReport::PrintStatusIfDue()
{
    if (!HasStatusLines()) {
        return;
    }
    const uint64_t liuNow = cClock.NowMicros();
    if (liuNow < ciuNextStatus) {
        return;
    }
    // One line however long the pass took; the rhythm is kept.
    while (ciuNextStatus <= liuNow) {
        ciuNextStatus += cOptions.miuStatusMicros;
    }
    const std::string lLine = StatusLine();
    cConsole.Print("%s%s\n", cConsole.IsLineOpen() ? "\n" : "", lLine.c_str());
}

void PlayerReport::SetEnding(Ending aeEnding)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    if (ceEnding == Ending::NONE) {
        ceEnding = aeEnding;
    }
}

std::string PlayerReport::ProbeState()
{
    std::string lAddress;
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        lAddress = cAddress;
    }
    if (lAddress.empty()) {
        return "-";
    }
    return PlayerOutput::ProbeStateOf(lAddress);
}

std::string PlayerReport::OutputsText() const
{
    return cpOutputs != nullptr && cpOutputs->IsListed() ? cpOutputs->Text() : "";
}

void PlayerReport::CountSwitch(bool abToLive, const std::string& aReason)
{
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        cLastSwitchReason = aReason;
    }
    ++(abToLive ? ciuToLive : ciuToRecording);
    cbPlayingLive = abToLive;
}

std::string PlayerReport::LiveText() const
{
    if (!cbLive.load()) {
        return "";
    }
    const uint64_t liuToLive = ciuToLive.load();
    const uint64_t liuToRecording = ciuToRecording.load();
    return std::string(", playing ") + (cbPlayingLive.load() ? "live" : "the recording") + ", " +
           Count(liuToLive + liuToRecording, "switch", "switches") + " (" + std::to_string(liuToRecording) +
           " to the recording, " + std::to_string(liuToLive) + " to live)";
}

std::string PlayerReport::StatusLine()
{
    std::string lDestination;
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        lDestination = cDestination.empty() ? "-" : cDestination;
    }
    return LocalTime() + " Status: " + Count(UnitsSent(), "unit", "units") + " sent, " +
           Count(Passes(), "pass", "passes") + ", elapsed " + Seconds(ElapsedMicros()) + " s, destination " +
           lDestination + ", probe " + ProbeState() + LiveText() + OutputsText();
}

// Under cLock.
std::string PlayerReport::HowItEnded()
{
    switch (ceEnding) {
    case Ending::PASSES:
        return "after " + Count(Passes(), "pass", "passes");
    case Ending::DURATION:
        return "after its duration of " + ShortSeconds(cOptions.miuDurationMicros) + " s";
    case Ending::QUIT:
        return "by the q key";
    case Ending::SIGNAL:
        return std::string("by ") + SignalName(ciSignal);
    case Ending::RECORDED:
        return "with the output recorded";
    case Ending::FAILURE: {
        const std::string lFailure = FailureWithCause(cConsole);
        return lFailure.empty() ? "by a failure" : "by a failure: " + lFailure;
    }
    case Ending::NONE:
        break;
    }
    return "";
}

UnitSink::SendFigures PlayerReport::SendFigures()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cpSender != nullptr ? cpSender->GetSendFigures() : cSentFigures;
}

std::string PlayerReport::Figures()
{
    const UnitSink::SendFigures lFigures = SendFigures();
    return Count(lFigures.miuDatagrams, "datagram", "datagrams") + ", " +
           Count(lFigures.miuBytes, "byte", "bytes") + ", " +
           Count(lFigures.miuFailedSends, "failed send", "failed sends") + ", " +
           Count(LateUnits(), "late unit", "late units");
}

std::string PlayerReport::SummaryLine()
{
    const uint64_t liuSent = UnitsSent();
    const std::string lFigures = Figures();
    std::lock_guard<std::mutex> lGuard(cLock);
    const std::string lHow = HowItEnded();
    return LocalTime() + " Summary: file " + (cFile.empty() ? "-" : cFile) + ", destination " +
           (cDestination.empty() ? "-" : cDestination) + ", " + Count(liuSent, "unit", "units") + " sent, " +
           Count(Passes(), "pass", "passes") + ", elapsed " + Seconds(ElapsedMicros()) + " s, ended" +
           (lHow.empty() ? "" : " " + lHow) + "; " + lFigures + LiveText() + OutputsText();
}

std::string PlayerReport::Json(int aiStatus)
{
    const uint64_t liuSent = UnitsSent();
    const UnitSink::SendFigures lFigures = SendFigures();
    std::lock_guard<std::mutex> lGuard(cLock);
    std::string lDetail;
    if (ceEnding == Ending::FAILURE || aiStatus != PlayerConsole::EXIT_OK) {
        lDetail = FailureWithCause(cConsole);
    } else if (ceEnding == Ending::SIGNAL) {
        lDetail = SignalName(ciSignal);
    }
    JsonText::Document lJson;
    lJson["file"] = JsonText::StringOrNull(cFile);
    lJson["destination"] = JsonText::StringOrNull(cDestination);
    lJson["units_sent"] = liuSent;
    lJson["datagrams"] = lFigures.miuDatagrams;
    lJson["bytes"] = lFigures.miuBytes;
    lJson["failed_sends"] = lFigures.miuFailedSends;
    lJson["late_units"] = LateUnits();
    if (cpOutputs != nullptr && cpOutputs->IsListed()) {
        lJson["outputs"] = cpOutputs->Json();
    }
    if (cbLive.load()) {
        JsonText::Document lLive;
        lLive["playing"] = cbPlayingLive.load() ? "live" : "recording";
        lLive["switches_to_recording"] = ciuToRecording.load();
        lLive["switches_to_live"] = ciuToLive.load();
        lJson["live"] = lLive;
    }
    lJson["passes"] = Passes();
    lJson["elapsed_s"] = static_cast<double>(ElapsedMicros()) / 1e6;
    lJson["ended"] = EndingWord(ceEnding);
    lJson["detail"] = JsonText::StringOrNull(lDetail);
    lJson["exit_status"] = aiStatus;
    lJson["started"] = JsonText::StringOrNull(cStarted);
    lJson["finished"] = JsonText::StringOrNull(LocalTimeIso());
    return JsonText::Write(lJson);
}

int PlayerReport::Finish(int aiStatus)
{
    std::lock_guard<std::mutex> lFinishing(cFinishLock);
    return FinishHeld(aiStatus);
}

// Under cFinishLock, which keeps a second ending out until the first has
// printed and written everything.
int PlayerReport::FinishHeld(int aiStatus)
{
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        if (cbFinished) {
            return ciFinalStatus;
        }
        if (ceEnding == Ending::NONE && aiStatus != PlayerConsole::EXIT_OK) {
            ceEnding = Ending::FAILURE;
        }
        if (!cbEnabled) {
            cbFinished = true;
            ciFinalStatus = aiStatus;
            return aiStatus;
        }
    }
    // Nothing of the probe after the summary.
    Resolve::SetQuiet(true);
    const std::string lSummary = SummaryLine();
    cConsole.PrintLast(lSummary);
    int liStatus = aiStatus;
    std::string lError;
    if (!cOptions.mJsonPath.empty() && !cbJsonRefused &&
        !SafeFileWriter::Write(cOptions.mJsonPath, Json(liStatus) + "\n", &lError)) {
        cConsole.WriteCauseLine("the summary could not be written: " + lError);
        if (liStatus == PlayerConsole::EXIT_OK) {
            liStatus = PlayerConsole::EXIT_FAILURE_STATUS;
        }
    }
    std::lock_guard<std::mutex> lGuard(cLock);
    cbFinished = true;
    ciFinalStatus = liStatus;
    return liStatus;
}

int PlayerReport::FinishBySignal(int aiSignal, int aiStatus)
{
    std::lock_guard<std::mutex> lFinishing(cFinishLock);
    int liStatus = aiStatus;
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        if (ceEnding == Ending::NONE && !cbFinished) {
            // A failure whose key wait the signal cuts short stays a failure.
            if (!cConsole.GetFailure().empty()) {
                ceEnding = Ending::FAILURE;
                liStatus = cConsole.GetFailureStatus();
            } else {
                ceEnding = Ending::SIGNAL;
                ciSignal = aiSignal;
            }
        }
    }
    return FinishHeld(liStatus);
}
