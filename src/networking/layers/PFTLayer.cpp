#include "networking/layers/PFTLayer.h"

#include "networking/wire/PFTPacket.h"
#include "networking/layers/ReceiveBudget.h"

#include "host/Clock.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/TaskWait.h"

#include <cstring>

PFTLayer::PFTLayer()
    : cpcTempPacket(std::make_unique<Packet>(IMAGE_CAPACITY))
    , cpcCurrentPacket(std::make_unique<PFTPacket>(0))
{
    cHeaderSize = cFragmenter.HeaderSize();
}

PFTLayer::~PFTLayer() = default;

void PFTLayer::UpdateLimits()
{
    cHeaderSize = cFragmenter.HeaderSize();
    if (cMaxPacketSize != UNLIMITED_PACKET_SIZE && cLowerLayer != nullptr)
        cMaxPacketSize = cLowerLayer->cMaxPacketSize - cHeaderSize;
}

void PFTLayer::SetAddressing(uint32_t aiuOn)
{
    cFragmenter.SetAddressing(aiuOn);
    UpdateLimits();
}

void PFTLayer::SetAddresses(uint16_t awSource, uint16_t awDest)
{
    cFragmenter.cwSourceAddress = awSource;
    cFragmenter.cwDestAddress = awDest;
}

void PFTLayer::SetMode(uint32_t aiuMode)
{
    cFragmenter.SetMode(aiuMode);
    if (aiuMode == PFT_FRAGMENTATION || aiuMode == PFT_FEC)
        cMaxPacketSize = UNLIMITED_PACKET_SIZE;
    else if (aiuMode == PFT_NONE || aiuMode == PFT_NO_FRAGMENTATION)
        cMaxPacketSize = 0; // follows the layer below again
    UpdateLimits();
}

Outcome PFTLayer::Send(Packet* apPacket)
{
    if (apPacket == nullptr || !IsThisTagRegistered(apPacket->Protocol().Text())) {
        return Fail(TAG_NOT_REGISTERED);
    }
    if (cLowerLayer == nullptr)
        return FAILED;
    int32_t liStatus = 0;
    const Outcome lResult = cFragmenter.Send(*apPacket, *cLowerLayer, &liStatus);
    if (lResult != SUCCESSFUL && liStatus != 0)
        return Fail(liStatus);
    return lResult;
}

Outcome PFTLayer::Flush()
{
    if (cLowerLayer == nullptr)
        return SUCCESSFUL;
    int32_t liStatus = 0;
    const Outcome lResult = cFragmenter.Flush(*cLowerLayer, &liStatus);
    if (lResult != SUCCESSFUL && liStatus != 0)
        return Fail(liStatus);
    return lResult;
}

ReceiveCounters PFTLayer::GetCounters() const
{
    ReceiveCounters lCounters = cCounters;
    lCounters += cReassembler.Counters();
    return lCounters;
}

void PFTLayer::ResetReceiver()
{
    cReassembler.Reset();
    cCounters = ReceiveCounters{};
    cpcTempPacket->SetProtocol({});
    cpcCurrentPacket->SetPayloadProtocol({});
    cpcTempPacket->Clear();
    cStatus = 0;
    cState = 0;
}

Outcome PFTLayer::HandUp(Packet* apPacket, bool abAfChecked)
{
    cbHandedUpAfChecked = abAfChecked;
    cpcTempPacket->SetProtocol(
        ProtocolName::Of(cpcTempPacket->View().Data(), std::min<uint32_t>(cpcTempPacket->GetSize(), 2)));
    cpcCurrentPacket->SetPayloadProtocol(cpcTempPacket->Protocol());
    if (apPacket != nullptr)
        apPacket->ShareFrom(cpcTempPacket.get());
    return SUCCESSFUL;
}

Outcome PFTLayer::QuietEnd(Packet* apPacket)
{
    // Nothing came within the wait: what FEC can rebuild need not wait for
    // the fragments it misses. Not while the task is being stopped, which
    // would drop the packet.
    if (!TaskWait::StopRequested() &&
        cReassembler.TakeDue(Now(), *cpcTempPacket, true) == PFTReassembler::Result::READY)
        return HandUp(apPacket, cReassembler.AfChecked());
    return TIME_OUT;
}

Outcome PFTLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t /*aiuIndex*/)
{
    if (cLowerLayer == nullptr)
        return FAILED;
    // Junk costs a turn of this loop and a count, never the call: only the
    // time-out, the bound on idle units or a stop request end it.
    ReceiveBudget lBudget(apiuTimeout, MAX_IDLE_UNITS);
    // One clock read per unit from below: nothing waits between taking the
    // unit and looking at the table again, nor before the budget's look.
    // On the host's clock the budget takes the same reading.
    const bool lbHostTime = cpClock == &MonotonicClock::Host();
    uint64_t liuMicros = 0;
    auto lRead = [&] {
        if (!lbHostTime)
            return Now();
        liuMicros = Clock::MonotonicMicros();
        return liuMicros / 1000;
    };
    uint64_t liuNow = lRead();
    for (;;) {
        cReassembler.Expire(liuNow);
        if (cReassembler.TakeDue(liuNow, *cpcTempPacket, false) == PFTReassembler::Result::READY)
            return HandUp(apPacket, cReassembler.AfChecked());
        if (!lBudget.Continue(lbHostTime ? &liuMicros : nullptr))
            return QuietEnd(apPacket);
        // No view of an earlier unit may outlive the lower layer's next
        // receive: a layer that answers without one leaves it empty.
        PFTPacket& lUnit = *cpcCurrentPacket;
        lUnit.DropView();
        const Outcome lResult = cLowerLayer->Receive(&lUnit, apiuTimeout, 0);
        liuNow = lRead();
        if (lResult != SUCCESSFUL) {
            // A recording that ends or fails sends nothing more for the
            // packet in flight; a network may, once it recovers.
            if (cbSequential)
                cReassembler.GiveUpAll();
            if (lResult == TIME_OUT)
                return QuietEnd(apPacket);
            return Fail(cLowerLayer->GetStatus());
        }

        if (IsThisTagRegistered(lUnit.Protocol().Text())) {
            // A bare AF packet is whole as it is.
            if (lUnit.GetSize() > REASSEMBLY_CAPACITY) {
                ++cCounters.miuBadAf;
                lBudget.Idle();
                continue;
            }
            // Checked against the reassembly capacity above: it fits.
            static_cast<void>(cpcTempPacket->Replace(lUnit.GetSize(), lUnit.View().Data()));
            return HandUp(apPacket, false);
        }
        const uint8_t* lpcBytes = lUnit.View().Data();
        if (lpcBytes == nullptr || lUnit.GetSize() < 2 || lpcBytes[0] != 'P' || lpcBytes[1] != 'F') {
            ++cCounters.miuNotDcp;
            lBudget.Idle();
            continue;
        }
        if (lUnit.Parse() != SUCCESSFUL) {
            // A header cut short, or one whose fields no sender writes, is
            // odd; a whole one whose HCRC fails was damaged on the way.
            const uint32_t liuHeader = PFTPacket::HeaderLength(lpcBytes, lUnit.GetSize());
            if (liuHeader != 0 && lUnit.GetSize() >= liuHeader &&
                !PFTPacket::HeaderCrcMatches(lpcBytes, lUnit.GetSize()))
                ++cCounters.miuBadHeaderCrc;
            else
                ++cCounters.miuBadHeader;
            lBudget.Idle();
            continue;
        }
        cCounters.NoteFragment(lUnit.HasFEC(), lUnit.GetRSk(), lUnit.GetRSz());
        switch (cReassembler.Add(lUnit, liuNow, *cpcTempPacket)) {
        case PFTReassembler::Result::READY:
            return HandUp(apPacket, cReassembler.AfChecked());
        case PFTReassembler::Result::KEPT:
            // A recording that comes round starts its packets anew, so in
            // one only a packet handed up is progress; on a network every
            // fragment taken is.
            if (cbSequential)
                lBudget.Idle();
            else
                lBudget.Progress();
            break;
        case PFTReassembler::Result::DROPPED:
            lBudget.Idle();
            break;
        }
    }
}
