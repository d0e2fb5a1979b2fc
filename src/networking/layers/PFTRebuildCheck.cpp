#include "networking/layers/PFTRebuildCheck.h"

namespace {

// Places q in [0, aiuEnd) with q mod aiuModulus == aiuResidue.
uint32_t CountCongruent(uint32_t aiuEnd, uint32_t aiuResidue, uint32_t aiuModulus)
{
    return aiuEnd > aiuResidue ? (aiuEnd - 1 - aiuResidue) / aiuModulus + 1 : 0;
}

} // namespace

// Whether the fragments in hand leave at most as many erased bytes in
// every row of the RS image as the code has parity bytes. Image byte q
// comes from fragment q mod f; row i holds image bytes i r .. i r + r - 1.
bool PFTRebuildCheck::Rebuildable(const PFTPacketSignature& aSignature, const PFTFindexSet& aSeen,
                                  uint32_t aiuReceived)
{
    constexpr uint32_t RS_PARITY_LENGTH = PFTPacketSignature::RS_PARITY_LENGTH;
    const uint32_t f = aSignature.miuFcount;
    const uint32_t liuMissing = f - aiuReceived;
    if (liuMissing == 0)
        return true;
    const uint32_t r = aSignature.miRSk + RS_PARITY_LENGTH;
    const uint32_t liuRows = aSignature.miuPlen * f / r;
    // Every missing fragment erases at least r / f bytes of each row.
    if (liuMissing * (r / f) > RS_PARITY_LENGTH)
        return false;
    for (uint32_t i = 0; i < liuRows; ++i) {
        uint32_t liuErased = 0;
        for (uint32_t j = 0; j < f; ++j) {
            if (aSeen.Has(j))
                continue;
            liuErased += CountCongruent(i * r + r, j, f) - CountCongruent(i * r, j, f);
        }
        if (liuErased > RS_PARITY_LENGTH)
            return false;
    }
    return true;
}
