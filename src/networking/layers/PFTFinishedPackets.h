#pragma once

#include "networking/layers/PFTFindexSet.h"
#include "networking/layers/PFTPacketSignature.h"

#include <cstdint>

class PFTPacket;

// The packets lately handed up or given up, each with the fragments it had,
// so that their late or repeated fragments are dropped instead of starting
// new packets. A few records, the oldest reused first; a record is
// forgotten MEMORY_MS after it was made.
class PFTFinishedPackets {
public:
    static constexpr uint32_t RECORDS = 16;
    static constexpr uint32_t MEMORY_MS = 5000;

    struct Record {
        bool mbUsed = false;
        PFTPacketSignature mSignature;
        PFTFindexSet mSeen;
        uint64_t miuAtMs = 0;
    };

    // Records a packet, in place of an earlier record of the same Pseq,
    // Fcount and FEC flag when there is one.
    void Remember(const PFTPacketSignature& aSignature, const PFTFindexSet& aSeen, uint64_t aiuNowMs);
    // The record aFragment belongs to, or nullptr.
    Record* Find(const PFTPacket& aFragment);
    void Expire(uint64_t aiuNowMs);
    void Reset();

private:
    Record cRecords[RECORDS];
    uint32_t ciuNext = 0;
};
