#include "networking/layers/AFLayer.h"

#include "drmutil/ErrorTrace.h"
#include "networking/wire/AFPacket.h"
#include "networking/wire/BigEndian.h"
#include "networking/wire/CRC16Engine.h"
#include "networking/layers/PacketQueue.h"
#include "networking/layers/PFTLayer.h"
#include "networking/layers/ReceiveBudget.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/TaskWait.h"

#include <cstdio>
#include <new>

// cState while the expected sequence number has been taken from the stream.
static constexpr uint32_t SYNCHRONISED = 2;

AFLayer::AFLayer()
{
    cHeaderSize = FRAMING_SIZE;
    cReorderQueue = std::make_unique<PacketQueue>(REORDER_CAPACITY);
    cCrcEngine = std::make_unique<CRC16Engine>(0x1021, true);
}

AFLayer::~AFLayer() = default;

Outcome AFLayer::Send(Packet* apPacket)
{
    if (apPacket == nullptr || !IsThisTagRegistered(apPacket->Protocol().Text())) {
        return Fail(TAG_NOT_REGISTERED);
    }
    uint32_t liuSize = apPacket->GetSize();
    if (liuSize > cMaxPacketSize) {
        return Fail(PACKET_TOO_LARGE);
    }
    cCurrentPacket = std::make_unique<AFPacket>(FRAMING_SIZE + liuSize, cMajorRevision, cMinorRevision);
    cCurrentPacket->SetCrcEngine(cCrcEngine.get());
    if (cCurrentPacket->SetPayload(liuSize, apPacket->View().Data()) != SUCCESSFUL) {
        return Fail(cCurrentPacket->GetError());
    }
    cCurrentPacket->SetPayloadProtocol(apPacket->Protocol());
    // Sized for header and CRC above, with its engine set: neither can fail.
    static_cast<void>(cCurrentPacket->BuildHeader(cSequence, cCrcFlag));
    static_cast<void>(cCurrentPacket->WriteCrc(cCrcFlag));

    if (cLowerLayer == nullptr)
        return FAILED;
    if (cLowerLayer->Send(cCurrentPacket.get()) != SUCCESSFUL) {
        // The number is not used up: the next packet goes out under it.
        return Fail(cLowerLayer->GetStatus());
    }
    ++cSequence;
    return SUCCESSFUL;
}

void AFLayer::HandUpQueued(Packet* apPacket, Packet* apCopy)
{
    // The copy holds the whole AF packet as it parsed (LEN + 12 bytes).
    uint32_t liuSize = apCopy->GetSize();
    uint32_t liuLength = 0;
    if (liuSize >= AFPacket::HEADER_SIZE + AFPacket::CRC_SIZE) {
        liuLength = AFPacket::LengthField(apCopy->View().Data(), liuSize);
        if (liuLength > liuSize - AFPacket::HEADER_SIZE - AFPacket::CRC_SIZE)
            liuLength = liuSize - AFPacket::HEADER_SIZE - AFPacket::CRC_SIZE;
        // Inside the copy's data, so never refused.
        static_cast<void>(apCopy->SetPayloadWindow(AFPacket::HEADER_SIZE, liuLength));
    } else {
        static_cast<void>(apCopy->SetPayloadWindow(0, 0));
    }
    apCopy->SetPayloadProtocol(apCopy->Protocol());
    apPacket->ShareFromPayload(apCopy);
}

bool AFLayer::HandUpWaiting(Packet* apPacket)
{
    if (!cReorderQueue->IsEmpty()) {
        const uint16_t lwHead = uint16_t(cReorderQueue->GetFirstSequence());
        if (lwHead != cSequence && !cbDraining)
            return false;
        // Draining after a jump, every gap before the jump goes.
        cCounters.miuAfMissing += uint16_t(lwHead - cSequence);
        Packet* lpcCopy = nullptr;
        if (cReorderQueue->Remove(&lpcCopy, nullptr, nullptr, nullptr) != SUCCESSFUL || lpcCopy == nullptr)
            return false;
        if (apPacket != nullptr)
            HandUpQueued(apPacket, lpcCopy);
        cSequence = uint16_t(lwHead + 1);
        return true;
    }
    if (!cbDraining)
        return false;
    cbDraining = false;
    if (!cJumpPacket)
        return false;
    // Kept as the current packet until the next Receive, as any other.
    cCurrentPacket = std::move(cJumpPacket);
    if (apPacket != nullptr)
        apPacket->ShareFromPayload(cCurrentPacket.get());
    cSequence = uint16_t(cCurrentPacket->GetSequence() + 1);
    StartedAt(cCurrentPacket->GetSequence());
    return true;
}

void AFLayer::StartedAt(uint16_t awSequence)
{
    cwStartSequence = awSequence;
    ciuEarlySeen = 0;
}

bool AFLayer::GiveUpGap(Packet* apPacket)
{
    if (cReorderQueue->IsEmpty())
        return false;
    const uint16_t lwHead = uint16_t(cReorderQueue->GetFirstSequence());
    cCounters.miuAfMissing += uint16_t(lwHead - cSequence);
    cSequence = lwHead;
    return HandUpWaiting(apPacket);
}

Outcome AFLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t /*aiuIndex*/)
{
    if (HandUpWaiting(apPacket))
        return SUCCESSFUL;

    // A new packet for each receive, made in the last one's place: no
    // allocation per unit.
    if (cCurrentPacket) {
        AFPacket* lpOld = cCurrentPacket.release();
        lpOld->~AFPacket();
        cCurrentPacket.reset(new (lpOld) AFPacket(0, cMajorRevision, cMinorRevision));
    } else {
        cCurrentPacket = std::make_unique<AFPacket>(0, cMajorRevision, cMinorRevision);
    }
    cCurrentPacket->SetCrcEngine(cCrcEngine.get());
    if (cLowerLayer == nullptr)
        return FAILED;

    ReceiveBudget lBudget(apiuTimeout, MAX_IDLE_PACKETS);
    for (;;) {
        if (!lBudget.Continue()) {
            // Out of time with packets queued: the gap is not filled now,
            // and they must not wait for ever.
            if (!TaskWait::StopRequested() && GiveUpGap(apPacket))
                return SUCCESSFUL;
            return TIME_OUT;
        }
        const Outcome lResult = cLowerLayer->Receive(cCurrentPacket.get(), apiuTimeout, 0);
        if (lResult == FAILED) {
            // The queue is kept: a network that fails for a moment may
            // still bring what it waits for.
            return Fail(cLowerLayer->GetStatus());
        }
        if (lResult == TIME_OUT) {
            if (!TaskWait::StopRequested() && GiveUpGap(apPacket))
                return SUCCESSFUL;
            return TIME_OUT;
        }
        if (lResult != SUCCESSFUL) {
            DCP_ASSERT_TO(Diagnostics(), 0);
            continue;
        }

        // The reassembler below may have run the CRC over these very bytes.
        const PFTLayer* lpPft = dynamic_cast<const PFTLayer*>(cLowerLayer);
        if (lpPft != nullptr && lpPft->HandedUpAfChecked())
            cCurrentPacket->TrustCrcOnce();
        if (cCurrentPacket->Parse() != SUCCESSFUL) {
            // Damage from outside: counted, and the stream goes on.
            if (cCurrentPacket->CrcFailed())
                ++cCounters.miuBadAfCrc;
            else
                ++cCounters.miuBadAf;
            if (cParseMessage.Allow()) {
                Diagnostics().Say("AF Packet Parsing Failed\n");
            }
            lBudget.Idle();
            continue;
        }
        if (!IsThisTagRegistered(cCurrentPacket->PayloadProtocol().Text())) {
            lBudget.Idle();
            continue;
        }

        const uint16_t lwSeq = cCurrentPacket->GetSequence();
        if (cState != SYNCHRONISED) {
            cSequence = lwSeq;
            cState = SYNCHRONISED;
            StartedAt(lwSeq);
        }
        if (cIgnoreSequence == 1 || lwSeq == cSequence) {
            if (apPacket != nullptr)
                apPacket->ShareFromPayload(cCurrentPacket.get());
            ++cSequence;
            return SUCCESSFUL;
        }
        const uint16_t lwAhead = uint16_t(lwSeq - cSequence);
        if (lwAhead <= REORDER_WINDOW) {
            if (cReorderQueue->Contains(lwSeq, 0)) {
                ++cCounters.miuAfLate;
                lBudget.Idle();
                continue;
            }
            // Refused only when full: the packet is then lost as on the wire.
            static_cast<void>(cReorderQueue->Insert(cCurrentPacket.get(), lwSeq, 0, 1));
            if (cReorderQueue->GetCount() >= GAP_PATIENCE && GiveUpGap(apPacket))
                return SUCCESSFUL;
            lBudget.Progress();
            continue;
        }
        if (lwAhead >= 65536 - REORDER_WINDOW) {
            // Just before the packet the stream started with, and not
            // seen yet: the network put it behind that one. Late, but the
            // only copy there is.
            const uint16_t lwBeforeStart = uint16_t(cwStartSequence - lwSeq);
            if (lwBeforeStart >= 1 && lwBeforeStart <= REORDER_WINDOW &&
                (ciuEarlySeen & (1u << (lwBeforeStart - 1))) == 0) {
                ciuEarlySeen |= 1u << (lwBeforeStart - 1);
                if (apPacket != nullptr)
                    apPacket->ShareFromPayload(cCurrentPacket.get());
                return SUCCESSFUL;
            }
            ++cCounters.miuAfLate;
            lBudget.Idle();
            continue;
        }
        // The stream has jumped: what is queued goes up first, in order,
        // then this packet, from which the sequence counts on.
        if (cReorderQueue->IsEmpty()) {
            if (apPacket != nullptr)
                apPacket->ShareFromPayload(cCurrentPacket.get());
            cSequence = uint16_t(lwSeq + 1);
            StartedAt(lwSeq);
            return SUCCESSFUL;
        }
        cJumpPacket = std::make_unique<AFPacket>(cCurrentPacket->GetSize(), cMajorRevision, cMinorRevision);
        // Exactly as large as the packet just parsed, so both succeed.
        static_cast<void>(cJumpPacket->Replace(cCurrentPacket->GetSize(), cCurrentPacket->View().Data()));
        cJumpPacket->SetCrcEngine(cCrcEngine.get());
        static_cast<void>(cJumpPacket->Parse());
        cbDraining = true;
        return HandUpWaiting(apPacket) ? SUCCESSFUL : TIME_OUT;
    }
}
