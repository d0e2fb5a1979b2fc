#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/Packet.h"

#include <cstdint>
#include <memory>
#include <vector>

// Bounded store of packet copies kept in (sequence, index) order, with
// 16-bit sequence numbers that wrap from 65535 to 0. The queue never looks
// inside the packets. Used by one layer's task only; no lock.
class PacketQueue {
public:
    // At most 65534 slots: slot numbers are 16-bit and 0xFFFF ends the order.
    static constexpr uint32_t MAX_CAPACITY = 0xFFFE;
    static constexpr uint16_t END_MARK = 0xFFFF;

    explicit PacketQueue(uint32_t aiuCapacity);
    virtual ~PacketQueue();

    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Stores a copy of the packet's bytes under its payload protocol name.
    // A new entry goes before an equal (sequence, index). Full: 0, error 24.
    Outcome Insert(const Packet* apPacket, uint32_t aiuSequence, uint32_t aiuIndex, uint32_t aiuCount);
    // Gives out the first entry. The packet stays the queue's: it is valid
    // until its slot is used again or the queue is cleared or destroyed.
    // Empty: 0, error 25. Any output pointer may be null.
    Outcome Remove(Packet** appPacket, uint32_t* apiuSequence, uint32_t* apiuIndex, uint32_t* apiuCount);
    void Clear();

    bool IsEmpty() const { return ciuEntries == 0; }
    // Whether an entry with these keys is queued.
    bool Contains(uint32_t aiuSequence, uint32_t aiuIndex) const;
    uint32_t GetCount() const { return ciuEntries; }
    // Keys of the first entry; 0 when the queue is empty.
    uint32_t GetFirstSequence() const;
    uint32_t GetFirstIndex() const;
    // Returns the last failure code and clears it.
    int32_t GetError();

private:
    Outcome Fail(int32_t aiCode)
    {
        ciError = aiCode;
        return Outcome::Failure(aiCode);
    }

    struct Slot {
        std::unique_ptr<Packet> mpcCopy;
        uint32_t miuSequence = 0;
        uint32_t miuIndex = 0;
        uint32_t miuCount = 0;
        uint8_t miOccupied = 0;
    };

    // True when a new entry with these keys goes before the entry aSlot:
    // aSlot's sequence is later (wrap-around) or equal with an index at
    // least as high.
    static bool ComesAfter(const Slot& aSlot, uint32_t aiuSequence, uint32_t aiuIndex);
    void ReleaseCopy(Slot& aSlot);

    uint32_t ciuCapacity;
    uint32_t ciuEntries = 0;
    std::vector<Slot> cSlots;
    std::vector<uint16_t> cOrder; // occupied slot numbers in order, then END_MARK
    int32_t ciError = 0;
};
