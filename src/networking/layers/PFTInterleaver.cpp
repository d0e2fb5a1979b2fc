#include "networking/layers/PFTInterleaver.h"

#include "networking/wire/PFTPacket.h"

#include <algorithm>

PFTInterleaver::PFTInterleaver() = default;
PFTInterleaver::~PFTInterleaver() = default;

void PFTInterleaver::SetDepth(uint32_t aiuDepth)
{
    ciuDepth = std::clamp(aiuDepth, MIN_DEPTH, MAX_DEPTH);
}

uint32_t PFTInterleaver::DueBy(const Packet& aPacket) const
{
    // Counted from the last fragment, which is due in turn K - 1 whatever
    // F is, so that packets complete in the order they came: fragment j is
    // due in turn K - 1 - floor((F - 1 - j) * K / F), and by turn t all but
    // the last ceil((K - 1 - t) * F / K) are.
    const uint64_t liuCount = aPacket.mFragments.size();
    if (aPacket.miuTurn + 1 >= ciuDepth)
        return uint32_t(liuCount);
    const uint64_t liuLater = ((uint64_t(ciuDepth) - 1 - aPacket.miuTurn) * liuCount + ciuDepth - 1) / ciuDepth;
    return uint32_t(liuCount - std::min(liuLater, liuCount));
}

void PFTInterleaver::Take(bool abAll, Fragments* apDue)
{
    bool lbTook = true;
    while (lbTook) {
        lbTook = false;
        for (Packet& lPacket : cHeld) {
            const uint32_t liuLimit = abAll ? uint32_t(lPacket.mFragments.size()) : DueBy(lPacket);
            if (lPacket.miuNext < liuLimit) {
                apDue->push_back(std::move(lPacket.mFragments[lPacket.miuNext]));
                ++lPacket.miuNext;
                lbTook = true;
            }
        }
    }
    while (!cHeld.empty() && cHeld.front().miuNext == cHeld.front().mFragments.size()) {
        cHeld.pop_front();
    }
    for (Packet& lPacket : cHeld) {
        ++lPacket.miuTurn;
    }
}

void PFTInterleaver::Push(Fragments aFragments, Fragments* apDue)
{
    Packet lPacket;
    lPacket.mFragments = std::move(aFragments);
    cHeld.push_back(std::move(lPacket));
    Take(false, apDue);
}

void PFTInterleaver::Drain(Fragments* apDue)
{
    Take(true, apDue);
    cHeld.clear();
}

size_t PFTInterleaver::Held() const
{
    size_t liuHeld = 0;
    for (const Packet& lPacket : cHeld) {
        liuHeld += lPacket.mFragments.size() - lPacket.miuNext;
    }
    return liuHeld;
}
