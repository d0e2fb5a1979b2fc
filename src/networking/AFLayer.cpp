/*
 * Frames packets with a running sequence number on the way down, and on the way up delivers them
 * in the order of those numbers. Receive first looks in the reorder queue for the expected number
 * and only then reads from the lower layer, until a packet can be handed up or the call gives up.
 * cSequence is the next number to send or to expect. cState tells whether that expectation is
 * valid; once it is reset, the next accepted packet sets the number anew.
 */
#include "networking/AFLayer.h"

#include "drmutil/ErrorTrace.h"
#include "networking/AFPacket.h"
#include "networking/CRC16Engine.h"
#include "networking/PacketQueue.h"
#include "networking/StatusCodes.h"

#include <cstdio>

// cState while the expected sequence number has been taken from the stream.
static constexpr uint32_t SYNCHRONISED = 2;

AFLayer::AFLayer()
{
    cHeaderSize = FRAMING_SIZE;
    cReorderQueue = std::make_unique<PacketQueue>(REORDER_CAPACITY);
    cCrcEngine = std::make_unique<CRC16Engine>(0x1021, true);
}

AFLayer::~AFLayer() = default;

uint32_t AFLayer::Send(Packet* apPacket)
{
    if (apPacket == nullptr || !IsThisTagRegistered(apPacket->cProtocol)) {
        cStatus = TAG_NOT_REGISTERED;
        return FAILED;
    }
    uint32_t liuSize = apPacket->GetSize();
    if (liuSize > cMaxPacketSize) {
        cStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    // Room for the payload and the 12 bytes of header and CRC around it.
    cCurrentPacket = std::make_unique<AFPacket>(FRAMING_SIZE + liuSize, cMajorRevision, cMinorRevision);
    cCurrentPacket->SetCrcEngine(cCrcEngine.get());
    if (cCurrentPacket->SetPayload(liuSize, apPacket->cBuffer) != SUCCESSFUL) {
        cStatus = cCurrentPacket->GetError();
        return FAILED;
    }
    cCurrentPacket->cPayloadProtocol = apPacket->cProtocol;
    // Payload, header and CRC go in this order: the CRC is taken over the bytes before it, so they
    // must be final by then.
    cCurrentPacket->BuildHeader(cSequence, cCrcFlag);
    cCurrentPacket->WriteCrc(cCrcFlag);

    if (cLowerLayer == nullptr)
        return FAILED;
    if (cLowerLayer->Send(cCurrentPacket.get()) != SUCCESSFUL) {
        // The number is not used up: the next packet goes out under it.
        cStatus = cLowerLayer->GetStatus();
        return FAILED;
    }
    // The counter has 16 bits, so 65535 is followed by 0.
    ++cSequence;
    return SUCCESSFUL;
}

void AFLayer::HandUpQueued(Packet* apPacket, Packet* apCopy)
{
    // The copy holds the whole AF packet as it parsed (LEN + 12 bytes).
    uint32_t liuSize = apCopy->GetSize();
    uint32_t liuLength = 0;
    if (liuSize >= AFPacket::HEADER_SIZE + AFPacket::CRC_SIZE) {
        const uint8_t* lp = apCopy->cBuffer;
        // LEN is big-endian in bytes 2 to 5: 00 00 01 2C is 300. It is then cut to what the copy
        // really holds, so a copy of 312 bytes never yields a payload of more than 300.
        liuLength = (uint32_t(lp[2]) << 24) | (uint32_t(lp[3]) << 16) | (uint32_t(lp[4]) << 8) | lp[5];
        if (liuLength > liuSize - AFPacket::HEADER_SIZE - AFPacket::CRC_SIZE)
            liuLength = liuSize - AFPacket::HEADER_SIZE - AFPacket::CRC_SIZE;
        apCopy->cPayload = apCopy->cBuffer + AFPacket::HEADER_SIZE;
    }
    else {
        // Too short for a header and CRC: liuLength is still 0, so the packet handed up is empty.
        apCopy->cPayload = apCopy->cBuffer;
    }
    apCopy->cPayloadSize = liuLength;
    apCopy->cPayloadProtocol = apCopy->cProtocol;
    apPacket->ShareFromPayload(apCopy);
}

uint32_t AFLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t /*aiuIndex*/)
{
    // Served before the lower layer is asked, so a packet whose turn has come costs no waiting. If
    // 6 arrived before 5, the call that delivers 5 makes 6 the expected number and the next call
    // finds it here.
    if (!cReorderQueue->IsEmpty() && cReorderQueue->GetFirstSequence() == cSequence) {
        Packet* lpcCopy = nullptr;
        if (cReorderQueue->Remove(&lpcCopy, nullptr, nullptr, nullptr) == SUCCESSFUL && lpcCopy != nullptr) {
            // Without a packet to fill, the queued one is dropped, but its number still counts as
            // delivered.
            if (apPacket != nullptr)
                HandUpQueued(apPacket, lpcCopy);
            ++cSequence;
            return SUCCESSFUL;
        }
    }

    cCurrentPacket = std::make_unique<AFPacket>(0, cMajorRevision, cMinorRevision);
    cCurrentPacket->cPayloadProtocol = cReceivedType;
    cCurrentPacket->SetCrcEngine(cCrcEngine.get());
    if (cLowerLayer == nullptr)
        return FAILED;

    for (uint32_t liuTurn = 0;; ++liuTurn) {
        // Turns 0 to 99 each ask the lower layer once; the next one gives up. Skipped and queued
        // packets count alike, and the caller sees an ordinary time-out.
        if (liuTurn == MAX_PACKETS_PER_CALL) {
            cReorderQueue->Clear();
            cState = 0;
            return TIME_OUT;
        }
        uint32_t liuRes = cLowerLayer->Receive(cCurrentPacket.get(), apiuTimeout, 0);
        if (liuRes == FAILED) {
            cStatus = cLowerLayer->GetStatus();
            cReorderQueue->Clear();
            cState = 0;
            return FAILED;
        }
        if (liuRes == TIME_OUT) {
            // After a gap in the stream the old numbers say little: queued packets are dropped,
            // and the next accepted packet is delivered whatever its number.
            cReorderQueue->Clear();
            cState = 0;
            return TIME_OUT;
        }
        if (liuRes != SUCCESSFUL) {
            DCP_ASSERT(0);
            continue;
        }

        if (cCurrentPacket->Parse() != SUCCESSFUL) {
            std::printf("AF Packet Parsing Failed\n");
            std::fflush(stdout);
            cReorderQueue->Clear();
            return FAILED;
        }
        // Tested before the sequence number is looked at, so a packet with a foreign tag neither
        // sets nor advances cSequence.
        if (!IsThisTagRegistered(cReceivedType))
            continue;

        uint16_t liuSeq = cCurrentPacket->GetSequence();
        if (cState != SYNCHRONISED) {
            cSequence = liuSeq;
            cState = SYNCHRONISED;
        }
        // Pretends the packet is the expected one, so it is delivered as it comes and nothing is
        // queued.
        if (cIgnoreSequence == 1)
            liuSeq = cSequence;

        if (liuSeq == cSequence) {
            if (apPacket != nullptr)
                apPacket->ShareFromPayload(cCurrentPacket.get());
            ++cSequence;
            return SUCCESSFUL;
        }
        // Plain 16-bit comparison: a packet a little behind, or far ahead,
        // means the stream jumped and the queue is of no more use.
        if ((liuSeq < cSequence && uint16_t(cSequence - liuSeq) < REORDER_WINDOW) ||
            (liuSeq > cSequence && uint16_t(liuSeq - cSequence) > REORDER_WINDOW)) {
            // With 100 expected, 91 to 99 and 111 upwards end here, while 101 to 110 are queued.
            // Across the wrap, with 65535 expected, packet 2 is queued too: the difference is
            // 65533, not below 10. The packet that caused the reset is not delivered.
            cReorderQueue->Clear();
            cState = 0;
            return FAILED;
        }
        // Early by 1 to 10, or 10 and more behind: kept until its turn. A
        // full queue loses it.
        cReorderQueue->Insert(cCurrentPacket.get(), liuSeq, 0, 1);
    }
}
