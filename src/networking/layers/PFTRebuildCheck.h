#pragma once

#include "networking/layers/PFTFindexSet.h"
#include "networking/layers/PFTPacketSignature.h"

#include <cstdint>

// Whether the Reed-Solomon code can rebuild a protected packet from the
// fragments in hand, worked out from which fragments are missing alone,
// without a decode.
class PFTRebuildCheck {
public:
    // aiuReceived: how many of the packet's fragments are in aSeen.
    static bool Rebuildable(const PFTPacketSignature& aSignature, const PFTFindexSet& aSeen, uint32_t aiuReceived);
};
