#include "networking/layers/PFTSightings.h"

#include "networking/wire/PFTPacket.h"

#include <algorithm>

namespace {

constexpr uint8_t kFecBit = 0x80;

bool IsLastOf(uint8_t aiFindex, uint8_t aiFcount)
{
    return aiFindex + 1 == (aiFcount & ~kFecBit);
}

} // namespace

PFTSightings::PFTSightings() = default;

PFTSightings::~PFTSightings() = default;

void PFTSightings::Reset()
{
    // Pages a flood took go back.
    cpPages.reset();
    for (Confirmed& lConfirmed : cConfirmed)
        lConfirmed.mbUsed = false;
    ciuNextConfirmed = 0;
}

// Fragments of one packet agree on Fcount and FEC, differ in Findex and
// have lengths that pin each other down exactly; random junk, however much
// of it, rarely does all of it. A pair whose lengths only bound each other
// (a middle and the last fragment) proves too little.
bool PFTSightings::SamePacket(const Sighting& aSeen, const Sighting& aNew)
{
    if (aSeen.miFcount != aNew.miFcount || aSeen.miFindex == aNew.miFindex)
        return false;
    if (aSeen.miFcount & kFecBit)
        return aSeen.mwPlen == aNew.mwPlen && aSeen.mwLastPlen == aNew.mwLastPlen;
    const bool lbSeenLast = IsLastOf(aSeen.miFindex, aSeen.miFcount);
    const bool lbNewLast = IsLastOf(aNew.miFindex, aNew.miFcount);
    if (!lbSeenLast && !lbNewLast)
        return aSeen.mwPlen == aNew.mwPlen;
    if (lbSeenLast && lbNewLast)
        return false;
    const Sighting& lLast = lbSeenLast ? aSeen : aNew;
    const Sighting& lOther = lbSeenLast ? aNew : aSeen;
    return lOther.mwLastPlen != 0 && lLast.mwPlen == lOther.mwLastPlen;
}

PFTSightings::Sighting PFTSightings::Of(const PFTPacket& aFragment, uint32_t aiuLastPlen, uint64_t aiuNowMs)
{
    Sighting lNew;
    lNew.mwTime = uint16_t(aiuNowMs);
    lNew.mwPlen = uint16_t(aFragment.GetPlen());
    lNew.miFcount = uint8_t(aFragment.GetFcount() | (aFragment.HasFEC() ? kFecBit : 0));
    lNew.miFindex = uint8_t(aFragment.GetFindex());
    lNew.mwLastPlen = aFragment.HasFEC() ? uint16_t(aFragment.GetRSk() | (aFragment.GetRSz() << 8))
                                         : uint16_t(aiuLastPlen);
    return lNew;
}

void PFTSightings::Record(uint16_t awPseq, const Sighting& aSighting)
{
    if (!cpPages)
        cpPages = std::make_unique<std::unique_ptr<Sighting[]>[]>(PAGES);
    std::unique_ptr<Sighting[]>& lpPage = cpPages[awPseq >> PAGE_BITS];
    if (!lpPage)
        lpPage = std::make_unique<Sighting[]>(size_t(1) << PAGE_BITS);
    lpPage[awPseq & ((1u << PAGE_BITS) - 1)] = aSighting;
}

bool PFTSightings::Confirms(const PFTPacket& aFragment, uint32_t aiuLastPlen, uint64_t aiuNowMs)
{
    if (!cpPages || !cpPages[aFragment.GetPseq() >> PAGE_BITS])
        return false;
    const Sighting& lSeen = cpPages[aFragment.GetPseq() >> PAGE_BITS][aFragment.GetPseq() & ((1u << PAGE_BITS) - 1)];
    const Sighting lNew = Of(aFragment, aiuLastPlen, aiuNowMs);
    const bool lbRecent = lSeen.miFcount != 0 && uint16_t(lNew.mwTime - lSeen.mwTime) <= SIGHTING_MS;
    if (!lbRecent || !SamePacket(lSeen, lNew))
        return false;
    Confirm(aFragment.GetPseq(), aiuNowMs);
    return true;
}

void PFTSightings::Confirm(uint16_t awPseq, uint64_t aiuNowMs)
{
    Confirmed& lSlot = cConfirmed[ciuNextConfirmed];
    ciuNextConfirmed = (ciuNextConfirmed + 1) % CONFIRMED;
    lSlot.mwPseq = awPseq;
    lSlot.miuAtMs = aiuNowMs;
    lSlot.mbUsed = true;
}

bool PFTSightings::NearConfirmed(uint16_t awPseq, uint64_t aiuNowMs) const
{
    for (const Confirmed& lConfirmed : cConfirmed) {
        if (!lConfirmed.mbUsed || aiuNowMs < lConfirmed.miuAtMs || aiuNowMs - lConfirmed.miuAtMs > CONFIRMED_MS)
            continue;
        if (uint16_t(awPseq - lConfirmed.mwPseq) <= CONFIRMED_AHEAD)
            return true;
    }
    return false;
}

bool PFTSightings::AnyConfirmed(uint64_t aiuNowMs) const
{
    for (const Confirmed& lConfirmed : cConfirmed)
        if (lConfirmed.mbUsed && aiuNowMs >= lConfirmed.miuAtMs && aiuNowMs - lConfirmed.miuAtMs <= CONFIRMED_MS)
            return true;
    return false;
}
