#pragma once

#include "networking/layers/PFTPacketSignature.h"

#include <cstdint>

// The Findex values seen of one packet, a bit each.
class PFTFindexSet {
public:
    bool Has(uint32_t aiuFindex) const { return (cWords[aiuFindex / 64] >> (aiuFindex % 64)) & 1; }
    void Mark(uint32_t aiuFindex) { cWords[aiuFindex / 64] |= uint64_t(1) << (aiuFindex % 64); }
    void Clear() { cWords[0] = cWords[1] = 0; }

private:
    static_assert(PFTPacketSignature::MAX_FRAGMENTS <= 128);
    uint64_t cWords[2] = {0, 0};
};
