#include "media/analysis/ArrivalTapLayer.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

ArrivalTapLayer::ArrivalTapLayer(Layer* apLower, ClockFunction apfClock, const void* apContext)
    : cpfClock(apfClock)
    , cpContext(apContext)
{
    SetLowerLayer(apLower);
    cHeaderSize = 0;
}

Outcome ArrivalTapLayer::Send(Packet* /*apPacket*/)
{
    return Fail(NOT_OPENED);
}

Outcome ArrivalTapLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    const Outcome lResult = cLowerLayer->Receive(apPacket, apiuTimeout, aiuIndex);
    if (lResult != SUCCESSFUL) {
        cStatus = cLowerLayer->GetStatus();
        return lResult;
    }
    // "AF", LEN (4 bytes), SEQ (2 bytes).
    const uint8_t* lpcBytes = apPacket->View().Data();
    if (lpcBytes != nullptr && apPacket->GetSize() >= 8) {
        Note& lNote = cNotes[ciuNext];
        ciuNext = (ciuNext + 1) % NOTES;
        lNote.mbUsed = true;
        lNote.mwSequence = ReadBigEndian16(lpcBytes + 6);
        lNote.miuTime = cpfClock(cpContext);
    }
    return SUCCESSFUL;
}

bool ArrivalTapLayer::ArrivalOf(uint16_t awSequence, uint64_t* apiuTime) const
{
    // The latest note first: a sequence number noted twice (a repeat) came
    // up last as the later one.
    for (uint32_t i = 1; i <= NOTES; ++i) {
        const Note& lNote = cNotes[(ciuNext + NOTES - i) % NOTES];
        if (lNote.mbUsed && lNote.mwSequence == awSequence) {
            *apiuTime = lNote.miuTime;
            return true;
        }
    }
    return false;
}
