#include "networking/layers/PFTSingletons.h"

#include "networking/wire/PFTPacket.h"

#include <cstring>

PFTSingletons::PFTSingletons() = default;

PFTSingletons::~PFTSingletons() = default;

void PFTSingletons::Reset()
{
    // What a flood took goes back.
    cpEntries.reset();
    cpLatest.reset();
    for (Chunk& lChunk : cChunks)
        lChunk = Chunk{};
    ciuChunks = 0;
    ciuChunk = 0;
    ciuOffset = 0;
    ciuNextSeq = 1;
}

// A pair that only bounds each other's lengths (a middle fragment and the
// last) proves too little: forged ones make such pairs all the time.
bool PFTSingletons::Pins(const Fragment& aKept, const PFTPacket& aFragment)
{
    const PFTPacketSignature& lKept = aKept.mSignature;
    if (aKept.miuFindex == aFragment.GetFindex() || !lKept.Matches(aFragment))
        return false;
    if (lKept.mbFec)
        return true;
    const bool lbKeptLast = aKept.miuFindex + 1 == lKept.miuFcount;
    if (lbKeptLast)
        return aFragment.GetFindex() == 0;
    if (PFTPacketSignature::IsLast(aFragment))
        return lKept.miuTotal != 0;
    return true;
}

bool PFTSingletons::Live(const Entry& aEntry, uint32_t aiuSeq, uint64_t aiuNowMs) const
{
    return aiuSeq != 0 && aEntry.miuSeq == aiuSeq && cChunks[aEntry.miuChunk].miuGeneration == aEntry.miuGeneration && aiuNowMs >= aEntry.mFragment.miuAtMs &&
           aiuNowMs - aEntry.mFragment.miuAtMs <= MEMORY_MS;
}

uint8_t* PFTSingletons::Room(uint32_t aiuLength, uint64_t aiuNowMs)
{
    if (aiuLength > CHUNK_BYTES)
        return nullptr;
    if (ciuChunks == 0) {
        cChunks[0].mpBytes = std::make_unique_for_overwrite<uint8_t[]>(CHUNK_BYTES);
        cChunks[0].miuNext = 0;
        ciuChunks = 1;
    }
    if (CHUNK_BYTES - ciuOffset < aiuLength) {
        // The next chunk holds the oldest fragments; while they still count
        // and there is memory left, a new chunk goes in before it.
        uint32_t liuNext = cChunks[ciuChunk].miuNext;
        const Chunk& lOldest = cChunks[liuNext];
        if (ciuChunks < CHUNKS && aiuNowMs >= lOldest.miuNewestMs && aiuNowMs - lOldest.miuNewestMs <= MEMORY_MS) {
            const uint32_t liuNew = ciuChunks++;
            cChunks[liuNew].mpBytes = std::make_unique_for_overwrite<uint8_t[]>(CHUNK_BYTES);
            cChunks[liuNew].miuNext = liuNext;
            cChunks[ciuChunk].miuNext = liuNew;
            liuNext = liuNew;
        } else {
            ++cChunks[liuNext].miuGeneration; // what it held is gone
        }
        ciuChunk = liuNext;
        ciuOffset = 0;
    }
    uint8_t* lpRoom = cChunks[ciuChunk].mpBytes.get() + ciuOffset;
    ciuOffset += aiuLength;
    cChunks[ciuChunk].miuNewestMs = aiuNowMs;
    return lpRoom;
}

void PFTSingletons::Keep(const Fragment& aFragment, uint64_t aiuNowMs)
{
    if (!cpEntries) {
        cpEntries = std::make_unique<Entry[]>(ENTRIES);
        cpLatest = std::make_unique<uint32_t[]>(65536);
    }
    uint8_t* lpRoom = Room(aFragment.miuLength, aiuNowMs);
    if (lpRoom == nullptr)
        return;
    std::memcpy(lpRoom, aFragment.mpBytes, aFragment.miuLength);
    const uint32_t liuSeq = ciuNextSeq++;
    if (ciuNextSeq == 0)
        ciuNextSeq = 1; // 0 marks no entry; after 2^32 an old link may point at a new entry, checked by Pins
    Entry& lEntry = cpEntries[liuSeq % ENTRIES];
    lEntry.mFragment = aFragment;
    lEntry.mFragment.mpBytes = lpRoom;
    lEntry.miuSeq = liuSeq;
    lEntry.miuChunk = uint16_t(ciuChunk);
    lEntry.miuGeneration = cChunks[ciuChunk].miuGeneration;
    lEntry.mbTaken = false;
    uint32_t& liuLatest = cpLatest[aFragment.mSignature.mwPseq];
    lEntry.miuPrevious = liuLatest;
    liuLatest = liuSeq;
}

bool PFTSingletons::Take(const PFTPacket& aFragment, uint64_t aiuNowMs, Fragment* apFound)
{
    if (!cpEntries)
        return false;
    // The fragments kept of one Pseq, the latest first, as long as they are
    // still here: a few at most, however long the flood.
    uint32_t liuSeq = cpLatest[aFragment.GetPseq()];
    for (uint32_t liuSteps = 0; liuSteps < ENTRIES; ++liuSteps) {
        Entry& lEntry = cpEntries[liuSeq % ENTRIES];
        // Older ones are gone too: their bytes were written over first.
        if (!Live(lEntry, liuSeq, aiuNowMs))
            return false;
        if (!lEntry.mbTaken && lEntry.mFragment.mSignature.mwPseq == aFragment.GetPseq() &&
            Pins(lEntry.mFragment, aFragment)) {
            lEntry.mbTaken = true;
            *apFound = lEntry.mFragment;
            return true;
        }
        liuSeq = lEntry.miuPrevious;
    }
    return false;
}
