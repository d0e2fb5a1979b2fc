#include "support/PlayoutFakes.h"

#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void Note(PlayoutEvents* apEvents, const std::string& aEvent)
{
    if (apEvents != nullptr) {
        apEvents->push_back(aEvent);
    }
}

} // namespace

void FakeClock::WaitUntilMicros(uint64_t aiuMicros)
{
    char lszEvent[48];
    std::snprintf(lszEvent, sizeof lszEvent, "wait %g", SinceStartMs(aiuMicros));
    Note(cpEvents, lszEvent);
    if (aiuMicros > ciuNow) {
        ciuNow = aiuMicros;
    }
}

void ScriptedKeys::Type(int aiKey, uint64_t aiuAtMicros)
{
    cKeys.push_back({aiKey, aiuAtMicros});
}

bool ScriptedKeys::KeyHit()
{
    return !cKeys.empty() && cKeys.front().miuAt <= cClock.NowMicros();
}

int ScriptedKeys::GetKey()
{
    if (cKeys.empty()) {
        ++ciuWaits;
        return END_OF_INPUT;
    }
    const Key lKey = cKeys.front();
    cKeys.pop_front();
    if (lKey.miuAt > cClock.NowMicros()) {
        ++ciuWaits;
        cClock.Advance(lKey.miuAt - cClock.NowMicros());
    }
    return lKey.miKey;
}

ScriptedSource::ScriptedSource(FakeClock& aClock, PlayoutEvents* apEvents) : cClock(aClock), cpEvents(apEvents)
{
}

ScriptedSource::~ScriptedSource() = default;

void ScriptedSource::AddUnit(const Bytes& aUnit)
{
    cScript.push_back({Step::UNIT, aUnit});
}

void ScriptedSource::AddUnits(const std::vector<Bytes>& aUnits)
{
    for (const Bytes& lUnit : aUnits) {
        AddUnit(lUnit);
    }
}

void ScriptedSource::AddTimeOut()
{
    cScript.push_back({Step::TIME_OUT_STEP, {}});
}

void ScriptedSource::AddFailure(int32_t aiStatus)
{
    cScript.push_back({Step::FAILURE, {}, aiStatus});
}

void ScriptedSource::AddUnitWithoutRobustnessMode(const Bytes& aUnit)
{
    cScript.push_back({Step::BROKEN_UNIT, aUnit});
}

Outcome ScriptedSource::ReceiveMDI(MDIUnit* apUnit)
{
    Note(cpEvents, "receive");
    cHeld.reset();
    if (++ciuReceives > MAX_RECEIVES) {
        ADD_FAILURE() << "the playout did not end after " << MAX_RECEIVES << " receives";
        ciStatus = -1;
        return FAILED;
    }
    if (cScript.empty()) {
        cClock.Advance(TIME_OUT_MICROS);
        return TIME_OUT;
    }
    const Step& lStep = cScript[ciuNext];
    ciuNext = (ciuNext + 1) % cScript.size();
    switch (lStep.mKind) {
    case Step::TIME_OUT_STEP:
        cClock.Advance(TIME_OUT_MICROS);
        return TIME_OUT;
    case Step::FAILURE:
        ciStatus = lStep.miStatus;
        return FAILED;
    case Step::UNIT:
    case Step::BROKEN_UNIT:
        break;
    }
    const uint32_t liuSize = static_cast<uint32_t>(lStep.mBytes.size());
    cHeld = std::make_unique<Packet>(liuSize);
    EXPECT_EQ(cHeld->Append(liuSize, lStep.mBytes.data()), SUCCESSFUL);
    apUnit->ShareFrom(cHeld.get());
    if (lStep.mKind == Step::BROKEN_UNIT) {
        EXPECT_EQ(apUnit->Parse(), SUCCESSFUL);
        apUnit->cItemPresent[MDIUnit::ITEM_SDC] = 1;
        apUnit->cItemRecord[MDIUnit::ITEM_ROBM].mpcValue = nullptr;
    }
    return SUCCESSFUL;
}

Outcome ScriptedSource::ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast)
{
    if (ciuTimeOutLeft == 0) {
        if (!cScript.empty() && cScript[ciuNext].mKind != Step::TIME_OUT_STEP) {
            return ReceiveMDI(apUnit);
        }
        Note(cpEvents, "receive");
        cHeld.reset();
        if (++ciuReceives > MAX_RECEIVES) {
            ADD_FAILURE() << "the playout did not end after " << MAX_RECEIVES << " receives";
            ciStatus = -1;
            return FAILED;
        }
        ciuTimeOutLeft = TIME_OUT_MICROS;
    }
    const uint64_t liuWait = static_cast<uint64_t>(aiuWaitMs) * 1000;
    if (abLast || liuWait >= ciuTimeOutLeft) {
        cClock.Advance(ciuTimeOutLeft);
        ciuTimeOutLeft = 0;
        if (!cScript.empty()) {
            ciuNext = (ciuNext + 1) % cScript.size();
        }
        return TIME_OUT;
    }
    cClock.Advance(liuWait);
    ciuTimeOutLeft -= liuWait;
    return TIME_OUT;
}

int32_t ScriptedSource::GetReceiveStatus()
{
    const int32_t liStatus = ciStatus;
    ciStatus = 0;
    return liStatus;
}

void RecordingSink::SetStatusAfter(uint32_t aiuSend, int32_t aiStatus)
{
    ciuStatusAfter = aiuSend;
    ciStatus = aiStatus;
}

bool RecordingSink::Send(MDIUnit* apUnit)
{
    // A copy of its own, as the sending interface queues one.
    Packet lCopy(apUnit->GetSize());
    EXPECT_EQ(lCopy.Append(apUnit->GetSize(), apUnit->View().Data()), SUCCESSFUL);
    MDIUnit lUnit(0, 0, 0);
    lUnit.ShareFrom(&lCopy);
    EXPECT_EQ(lUnit.Parse(), SUCCESSFUL) << "a unit sent whole";
    Sent lSent;
    EXPECT_EQ(lUnit.GetDLFC(&lSent.miuDlfc), SUCCESSFUL);
    uint8_t lFac[MDIUnit::FAC_SIZE] = {};
    EXPECT_EQ(lUnit.GetFAC(lFac), SUCCESSFUL);
    lSent.mIdentity = static_cast<uint8_t>((lFac[0] >> 5) & 3);
    uint8_t lStream[1] = {};
    uint32_t liuBits = 0;
    // Only its first byte is wanted: a longer stream answers FAILED.
    static_cast<void>(lUnit.GetStream(0, &liuBits, lStream, sizeof lStream));
    lSent.mFirstStreamByte = lStream[0];
    lSent.miuAtMicros = cClock.NowMicros();
    cSent.push_back(lSent);
    Note(cpEvents, "send " + std::to_string(lSent.miuDlfc));
    if (cSent.size() == ciuStatusAfter) {
        ciPending = ciStatus;
    }
    return true;
}

int32_t RecordingSink::GetSendStatus()
{
    const int32_t liStatus = ciPending;
    ciPending = 0;
    return liStatus;
}
