#include "player/FallbackSwitch.h"

#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "player/DrmModeReport.h"
#include "player/PlayerConsole.h"
#include "player/PlayerReport.h"
#include "player/PlayoutClock.h"
#include "player/PlayoutPacer.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint64_t kPeriod = PlayoutPacer::PERIOD_MICROS;

uint8_t PositionOf(const uint8_t* apFac)
{
    const uint8_t liuIdentity = static_cast<uint8_t>((apFac[0] >> 5) & 3);
    return liuIdentity == 3 ? 0 : liuIdentity;
}

std::string Milliseconds(uint64_t aiuMicros)
{
    return std::to_string((aiuMicros + 500) / 1000) + " ms";
}

std::string Seconds(uint64_t aiuMicros)
{
    char lszText[32];
    std::snprintf(lszText, sizeof lszText, "%.1f s", static_cast<double>(aiuMicros) / 1e6);
    return lszText;
}

} // namespace

FallbackSwitch::FallbackSwitch(LiveFeed& aLive, UnitSource& aRecording, PlayoutClock& aClock,
                               PlayerConsole& aConsole, PlayerReport& aReport, const Settings& aSettings)
    : cLive(aLive)
    , cRecording(aRecording)
    , cClock(aClock)
    , cConsole(aConsole)
    , cReport(aReport)
    , cSettings(aSettings)
    , ciuStart(aClock.NowMicros())
{
}

FallbackSwitch::~FallbackSwitch() = default;

Outcome FallbackSwitch::ReceiveMDI(MDIUnit* apUnit)
{
    return ReceiveMDIWithin(apUnit, RECEIVE_WAIT_MS, true);
}

Outcome FallbackSwitch::ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast)
{
    // The loop's unit of the pass before is gone: so may its bytes be.
    cpHeld.reset();
    const uint64_t liuEnd = cClock.NowMicros() + static_cast<uint64_t>(aiuWaitMs) * 1000;
    for (;;) {
        Collect();
        const uint64_t liuNow = cClock.NowMicros();
        if (ceInput == Input::RECORDING) {
            if (!ReturnDue(liuNow)) {
                return FromRecording(apUnit, liuEnd, abLast);
            }
            continue;
        }
        uint64_t liuWake = liuEnd;
        if (HandLive(apUnit, liuNow, &liuWake)) {
            return SUCCESSFUL;
        }
        if (ceInput == Input::RECORDING) {
            continue;
        }
        if (liuNow >= liuEnd) {
            return TIME_OUT;
        }
        LiveFeed::Arrival lArrival;
        if (cLive.Take(&lArrival, std::min(liuWake, liuEnd))) {
            Accept(std::move(lArrival));
        }
    }
}

void FallbackSwitch::Collect()
{
    const uint64_t liuNow = cClock.NowMicros();
    LiveFeed::Arrival lArrival;
    while (cLive.Take(&lArrival, liuNow)) {
        Accept(std::move(lArrival));
        lArrival = {};
    }
}

void FallbackSwitch::Accept(LiveFeed::Arrival aArrival)
{
    if (!aArrival.mpUnit) {
        return;
    }
    MDIUnit lView(0, 0, 0);
    lView.ShareFrom(aArrival.mpUnit.get());
    uint8_t lFac[MDIUnit::FAC_SIZE] = {};
    uint32_t liuDlfc = 0;
    // A unit the loop could not send is no sign of a live feed either.
    if (lView.Parse() != SUCCESSFUL || lView.GetFAC(lFac) != SUCCESSFUL || lView.GetDLFC(&liuDlfc) != SUCCESSFUL) {
        return;
    }
    // The same frame once more (a datagram the network repeated) goes out
    // once.
    if (cbAnyArrival && liuDlfc == ciuLastDlfc) {
        return;
    }
    const uint64_t liuAt = aArrival.miuAtMicros;
    if (!cbAnyArrival || liuAt >= ciuLastArrival + cSettings.miuFallbackAfterMicros) {
        ciuSteadySince = liuAt;
    }
    cbAnyArrival = true;
    ciuLastArrival = std::max(ciuLastArrival, liuAt);
    if (PositionOf(lFac) == 0) {
        cbAnyOpening = true;
        ciuLastOpening = liuAt;
    }
    ciuLastDlfc = liuDlfc;
    LiveUnit lUnit;
    lUnit.mpBytes = std::move(aArrival.mpUnit);
    lUnit.miuAt = liuAt;
    lUnit.miuPosition = PositionOf(lFac);
    lUnit.miuDlfc = liuDlfc;
    lUnit.mMode = ModeOf(lView);
    cBuffer.push_back(std::move(lUnit));
    // While the recording plays only the newest few are of use; a live
    // input that fell behind by more than a super-frame drops the oldest.
    const size_t liuKept = cSettings.miuBufferFrames + KEPT_FRAMES;
    while (cBuffer.size() > liuKept) {
        cBuffer.pop_front();
    }
}

uint64_t FallbackSwitch::Since(bool abAny, uint64_t aiuAt) const
{
    return abAny ? std::max(aiuAt, ciuStart) : ciuStart;
}

bool FallbackSwitch::FallBackAt(uint64_t aiuMoment)
{
    // Silence; or a feed that keeps coming with nothing the super-frames
    // can take (it never opens one again), given a super-frame more.
    const uint64_t liuSilent = aiuMoment - std::min(aiuMoment, Since(cbAnyArrival, ciuLastArrival));
    const uint64_t liuUseless = aiuMoment - std::min(aiuMoment, cbGridKnown ? Since(cbSentLive, ciuLastSentArrival)
                                                                          : Since(cbAnyOpening, ciuLastOpening));
    if (liuSilent >= cSettings.miuFallbackAfterMicros) {
        SwitchToRecording("no live unit for " + Milliseconds(liuSilent));
        return true;
    }
    if (liuUseless >= cSettings.miuFallbackAfterMicros + SUPER_FRAME_MICROS) {
        SwitchToRecording("no live unit that continues the super-frames for " + Milliseconds(liuUseless));
        return true;
    }
    return false;
}

uint64_t FallbackSwitch::NextFallbackCheck() const
{
    const uint64_t liuSilent = Since(cbAnyArrival, ciuLastArrival) + cSettings.miuFallbackAfterMicros;
    const uint64_t liuUseless = (cbGridKnown ? Since(cbSentLive, ciuLastSentArrival)
                                             : Since(cbAnyOpening, ciuLastOpening)) +
                                cSettings.miuFallbackAfterMicros + SUPER_FRAME_MICROS;
    return std::min(liuSilent, liuUseless);
}

bool FallbackSwitch::HandLive(MDIUnit* apUnit, uint64_t aiuNow, uint64_t* apiuWake)
{
    const uint64_t liuBuffer = static_cast<uint64_t>(cSettings.miuBufferFrames) * kPeriod;
    if (!cbGridKnown) {
        // The first unit opens a super-frame and waits out the jitter
        // buffer; the grid starts with it.
        while (!cBuffer.empty() && cBuffer.front().miuPosition != 0) {
            cBuffer.pop_front();
        }
        if (!cBuffer.empty()) {
            const uint64_t liuReady = cBuffer.front().miuAt + liuBuffer;
            if (aiuNow >= liuReady) {
                Give(apUnit, cBuffer.front());
                cBuffer.pop_front();
                return true;
            }
            *apiuWake = std::min(*apiuWake, liuReady);
            return false;
        }
        if (!FallBackAt(aiuNow)) {
            *apiuWake = std::min(*apiuWake, NextFallbackCheck());
        }
        return false;
    }
    if (!cBuffer.empty()) {
        // Late units have made the buffer deeper than it should be: a
        // whole super-frame is left out, so the sequence stays unbroken.
        if (cbAtBoundary && cBuffer.size() >= cSettings.miuBufferFrames + 4 && cBuffer[0].miuPosition == 0 &&
            cBuffer[1].miuPosition == 1 && cBuffer[2].miuPosition == 2) {
            cBuffer.erase(cBuffer.begin(), cBuffer.begin() + 3);
        }
        Give(apUnit, cBuffer.front());
        cBuffer.pop_front();
        return true;
    }
    const uint64_t liuDecide = ciuSlot > DECISION_LEAD_MICROS ? ciuSlot - DECISION_LEAD_MICROS : 0;
    if (aiuNow < liuDecide) {
        *apiuWake = std::min(*apiuWake, liuDecide);
        return false;
    }
    if (FallBackAt(ciuSlot)) {
        return false;
    }
    // Nothing for this grid point: the next one waits for the same unit.
    ++ciuEmptyPeriods;
    ciuSlot += kPeriod;
    *apiuWake = aiuNow;
    return false;
}

void FallbackSwitch::Give(MDIUnit* apUnit, LiveUnit& aUnit)
{
    cpHeld = std::move(aUnit.mpBytes);
    apUnit->ShareFrom(cpHeld.get());
    cLiveMode = aUnit.mMode;
    cbGaveLive = true;
    ciuGivenArrival = aUnit.miuAt;
    // The recording runs on beside the live feed, a unit per unit, as if
    // it played: its reading keeps its rhythm and a fallback finds it
    // where the time has brought it.
    MDIUnit lPassed(0, 0, 0);
    static_cast<void>(cRecording.ReceiveMDIWithin(&lPassed, 0, false));
}

void FallbackSwitch::SwitchToRecording(const std::string& aReason)
{
    ceInput = Input::RECORDING;
    cbGaveLive = false;
    cReport.CountSwitch(false, aReason);
    cPendingLine = "Switch to the recording: " + aReason;
}

bool FallbackSwitch::ReturnDue(uint64_t aiuNow)
{
    if (!cbGridKnown || !cbAtBoundary || !cbAnyArrival) {
        return false;
    }
    if (aiuNow >= ciuLastArrival + cSettings.miuFallbackAfterMicros ||
        aiuNow < ciuSteadySince + cSettings.miuReturnAfterMicros) {
        return false;
    }
    // The newest unit that opens a super-frame and has had its jitter
    // buffer by the grid point; what came before it is not sent.
    const uint64_t liuBuffer = static_cast<uint64_t>(cSettings.miuBufferFrames) * kPeriod;
    size_t liuFound = cBuffer.size();
    for (size_t i = 0; i < cBuffer.size(); ++i) {
        if (cBuffer[i].miuPosition == 0 && cBuffer[i].miuAt + liuBuffer <= ciuSlot) {
            liuFound = i;
        }
    }
    if (liuFound == cBuffer.size()) {
        return false;
    }
    cBuffer.erase(cBuffer.begin(), cBuffer.begin() + static_cast<std::ptrdiff_t>(liuFound));
    ceInput = Input::LIVE;
    cLiveMode = cBuffer.front().mMode;
    const std::string lReason = "steady for " + Seconds(aiuNow - ciuSteadySince);
    cReport.CountSwitch(true, lReason);
    PrintLine("Switch to the live feed: " + lReason + ModeDifference());
    return true;
}

Outcome FallbackSwitch::FromRecording(MDIUnit* apUnit, uint64_t aiuEnd, bool abLast)
{
    const uint64_t liuNow = cClock.NowMicros();
    const uint64_t liuLeft = aiuEnd > liuNow ? aiuEnd - liuNow : 0;
    const Outcome lResult = cRecording.ReceiveMDIWithin(apUnit, static_cast<uint32_t>((liuLeft + 999) / 1000), abLast);
    if (lResult == SUCCESSFUL) {
        cbGaveLive = false;
        MDIUnit lView(0, 0, 0);
        lView.ShareView(apUnit->View());
        if (lView.Parse() == SUCCESSFUL) {
            cRecordingMode = ModeOf(lView);
        }
    }
    if (!cPendingLine.empty() && lResult != TIME_OUT) {
        PrintLine(cPendingLine + ModeDifference());
        cPendingLine.clear();
    }
    return lResult;
}

int32_t FallbackSwitch::GetReceiveStatus()
{
    return cRecording.GetReceiveStatus();
}

std::string FallbackSwitch::GetReceiveFailure()
{
    if (ceInput == Input::LIVE) {
        return cbAnyArrival ? "" : "no live unit has come";
    }
    return cRecording.GetReceiveFailure();
}

uint32_t FallbackSwitch::TakeEmptyPeriods()
{
    const uint32_t liuEmpty = ciuEmptyPeriods;
    ciuEmptyPeriods = 0;
    return liuEmpty;
}

void FallbackSwitch::OnPass(uint64_t aiuNowMicros)
{
    if (cpNext != nullptr) {
        cpNext->OnPass(aiuNowMicros);
    }
}

void FallbackSwitch::OnSent(uint64_t aiuDueMicros, uint64_t aiuSentMicros)
{
    cbGridKnown = true;
    ciuSlot = aiuDueMicros + kPeriod;
    if (cbGaveLive) {
        cbSentLive = true;
        ciuLastSentArrival = ciuGivenArrival;
    }
    cbAtBoundary = false;
    if (cpNext != nullptr) {
        cpNext->OnSent(aiuDueMicros, aiuSentMicros);
    }
}

void FallbackSwitch::OnSuperFrameEnd()
{
    cbAtBoundary = true;
    if (cpNext != nullptr) {
        cpNext->OnSuperFrameEnd();
    }
}

FallbackSwitch::Mode FallbackSwitch::ModeOf(const MDIUnit& aUnit)
{
    Mode lMode;
    uint8_t lFac[MDIUnit::FAC_SIZE] = {};
    if (aUnit.GetFAC(lFac) == SUCCESSFUL && aUnit.GetRobustnessMode(&lMode.mRobustness) == SUCCESSFUL) {
        lMode.mbKnown = true;
        lMode.mFac0 = lFac[0];
    }
    return lMode;
}

bool FallbackSwitch::SameMode(const Mode& aA, const Mode& aB)
{
    const uint8_t lFacA[2] = {aA.mFac0, 0};
    const uint8_t lFacB[2] = {aB.mFac0, 0};
    return std::string(DrmModeReport::RobustnessMode(aA.mRobustness)) ==
               DrmModeReport::RobustnessMode(aB.mRobustness) &&
           std::string(DrmModeReport::SpectrumOccupancy(lFacA)) == DrmModeReport::SpectrumOccupancy(lFacB);
}

std::string FallbackSwitch::ModeText(const Mode& aMode)
{
    const uint8_t lFac[2] = {aMode.mFac0, 0};
    return std::string("robustness mode ") + DrmModeReport::RobustnessMode(aMode.mRobustness) + ", " +
           DrmModeReport::SpectrumOccupancy(lFac);
}

std::string FallbackSwitch::ModeDifference() const
{
    if (!cLiveMode.mbKnown || !cRecordingMode.mbKnown || SameMode(cLiveMode, cRecordingMode)) {
        return "";
    }
    return "; the live feed is in DRM " + ModeText(cLiveMode) + ", the recording in " + ModeText(cRecordingMode);
}

void FallbackSwitch::PrintLine(const std::string& aLine)
{
    cConsole.Print("%s%s\n", cConsole.IsLineOpen() ? "\n" : "", aLine.c_str());
}
