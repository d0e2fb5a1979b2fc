#pragma once

#include "networking/Layer.h"

#include <cstdint>
#include <memory>

class AFPacket;
class CRC16Engine;
class PacketQueue;

// Wraps each TAG packet in an AF packet on the way down (next sequence
// number, revisions, CRC unless switched off) and unwraps AF packets on the
// way up, putting early ones back in sequence order through a small reorder
// queue. One object serves one direction: the sequence counter is shared.
class AFLayer : public Layer {
public:
    static constexpr uint32_t FRAMING_SIZE = 12;  // header and CRC field
    static constexpr uint32_t REORDER_CAPACITY = 10;
    // A packet this far ahead is still waited for; further, or a little
    // behind, the stream has jumped.
    static constexpr uint32_t REORDER_WINDOW = 10;
    // Packets one Receive may skip or queue before it gives up, so a stream
    // of packets that are never handed up cannot hold the task for ever.
    static constexpr uint32_t MAX_PACKETS_PER_CALL = 100;

    AFLayer();
    ~AFLayer() override;

    uint32_t Send(Packet* apPacket) override;
    uint32_t Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    void SetMajorRevision(uint8_t aiuValue) { cMajorRevision = uint8_t(aiuValue & 7); }
    void SetMinorRevision(uint8_t aiuValue) { cMinorRevision = uint8_t(aiuValue & 15); }
    void SetIgnoreSequence(uint32_t aiuFlag) { cIgnoreSequence = aiuFlag; }

    uint32_t cCrcFlag = 0;
    uint32_t cIgnoreSequence = 0;
    uint8_t cMajorRevision = 1;
    uint8_t cMinorRevision = 0;
    uint16_t cSequence = 0;
    // PT of the last parsed packet as a one-character text.
    char cReceivedType[2] = {0, 0};
    std::unique_ptr<AFPacket> cCurrentPacket;
    std::unique_ptr<PacketQueue> cReorderQueue;
    std::unique_ptr<CRC16Engine> cCrcEngine;

private:
    // Makes apPacket a view of the payload of a queued AF packet copy.
    void HandUpQueued(Packet* apPacket, Packet* apCopy);
};
