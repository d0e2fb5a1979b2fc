#pragma once

#include "networking/wire/StackFlags.h"
#include "networking/layers/Layer.h"
#include "networking/layers/MessageThrottle.h"
#include "networking/layers/ReceiveCounters.h"

#include <cstdint>
#include <memory>

class AFPacket;
class CRC16Engine;
class PacketQueue;

// Wraps each TAG packet in an AF packet on the way down (next sequence
// number, revisions, CRC unless switched off) and unwraps AF packets on the
// way up, putting early ones back in sequence order through a small reorder
// queue. A gap in the sequence is waited for only while later packets could
// still fill it; then the missing packet is given up and those queued are
// handed up in order. Nothing that arrived whole is thrown away for a gap,
// a jump of the sequence or a damaged packet. One object serves one
// direction: the sequence counter is shared.
class AFLayer : public Layer {
public:
    static constexpr uint32_t FRAMING_SIZE = 12;  // header and CRC field
    static constexpr uint32_t REORDER_CAPACITY = 10;
    // A packet up to this far ahead waits in the queue for its turn; one up
    // to this far behind came too late (or twice) and is dropped; further in
    // either direction, the stream has jumped and starts again there.
    static constexpr uint32_t REORDER_WINDOW = 10;
    // Packets queued behind a gap when it is given up: by then the missing
    // one, reordered by the network, would have come.
    static constexpr uint32_t GAP_PATIENCE = 4;
    // Packets in a row that one Receive may drop before it gives up on a
    // source that never waits, so a recording of packets that are never
    // handed up cannot hold the task for ever.
    static constexpr uint32_t MAX_IDLE_PACKETS = 100;

    AFLayer();
    ~AFLayer() override;

    Outcome Send(Packet* apPacket) override;
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    void SetMajorRevision(uint8_t aiuValue) { cMajorRevision = uint8_t(aiuValue & 7); }
    void SetMinorRevision(uint8_t aiuValue) { cMinorRevision = uint8_t(aiuValue & 15); }
    void SetIgnoreSequence(uint32_t aiuFlag) { cIgnoreSequence = aiuFlag; }
    // Sending, whether packets carry a CRC; receiving, whether it is checked.
    void SetCrc(CrcCheck aeCrc) { cCrcFlag = static_cast<uint32_t>(aeCrc); }

    // What the receiving side dropped so far, and why.
    ReceiveCounters GetCounters() const override { return cCounters; }

    uint32_t cCrcFlag = 0;
    uint32_t cIgnoreSequence = 0;
    uint8_t cMajorRevision = 1;
    uint8_t cMinorRevision = 0;
    uint16_t cSequence = 0;
    std::unique_ptr<AFPacket> cCurrentPacket;
    std::unique_ptr<PacketQueue> cReorderQueue;
    std::unique_ptr<CRC16Engine> cCrcEngine;

private:
    // Makes apPacket a view of the payload of a queued AF packet copy.
    void HandUpQueued(Packet* apPacket, Packet* apCopy);
    // Hands up the next packet that waits, if its turn has come or the
    // gap before it is being given up.
    bool HandUpWaiting(Packet* apPacket);
    // Gives up the gap before the first queued packet and hands that up.
    bool GiveUpGap(Packet* apPacket);
    // The stream (re)started with this packet.
    void StartedAt(uint16_t awSequence);

    // The first packet after a jump of the sequence, kept while the queued
    // packets before it go up.
    std::unique_ptr<AFPacket> cJumpPacket;
    bool cbDraining = false;
    // The packet the stream started with, and which of the REORDER_WINDOW
    // before it came up since (bit n: n + 1 before).
    uint16_t cwStartSequence = 0;
    uint32_t ciuEarlySeen = 0;
    MessageThrottle cParseMessage;
    ReceiveCounters cCounters;
};
