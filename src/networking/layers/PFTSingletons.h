#pragma once

#include "networking/layers/PFTPacketSignature.h"

#include <cstdint>
#include <memory>

class PFTPacket;

// Fragments the PFT reassembler had no room to keep while they were the
// only one seen of their packet: pushed out of the table by a newer single
// fragment, or refused. Under a flood of forged fragments of unknown Pseqs
// nothing tells a sender's first fragment from junk until its next
// fragment comes; kept here, it is found again then, bytes and all, and
// the packet is whole as if it had never lost its place.
//
// Bounded: the last ENTRIES fragments within MEMORY_MS, their bytes in
// chunks of CHUNK_BYTES, at most CHUNKS of them, taken only as a flood
// needs them (a chunk is written over whole, once what it holds is older
// than MEMORY_MS or no more may be taken: a trickle takes two), an index
// of 1.3 MB and one by Pseq of 256 KB, taken with the first fragment. At
// most about 17.6 MB, which at 100000 forged fragments a second of 700
// bytes keeps each for about 240 ms: longer than a sender's pause between
// two fragments of one packet (100 ms for a packet of two).
class PFTSingletons {
public:
    static constexpr uint32_t ENTRIES = 16384;
    static constexpr uint32_t CHUNK_BYTES = 1u << 20;
    static constexpr uint32_t CHUNKS = 16;
    static constexpr uint32_t MEMORY_MS = 500;

    struct Fragment {
        PFTPacketSignature mSignature; // as the fragment alone told it
        uint32_t miuFindex = 0;
        uint64_t miuAtMs = 0;          // its arrival
        const uint8_t* mpBytes = nullptr;
        uint32_t miuLength = 0;
    };

    PFTSingletons();
    ~PFTSingletons();
    PFTSingletons(const PFTSingletons&) = delete;
    PFTSingletons& operator=(const PFTSingletons&) = delete;

    // Keeps a copy of aFragment's bytes; aiuNowMs is the time it is put here.
    void Keep(const Fragment& aFragment, uint64_t aiuNowMs);
    // The fragment kept of the packet aFragment belongs to, whose lengths
    // pin down each other's exactly (what forged ones of random fields
    // almost never do), removed from here; its bytes stay valid until the
    // next Keep. False when there is none.
    bool Take(const PFTPacket& aFragment, uint64_t aiuNowMs, Fragment* apFound);
    void Reset();
    // Chunks of bytes taken so far.
    uint32_t Chunks() const { return ciuChunks; }

private:
    struct Entry {
        Fragment mFragment;
        uint32_t miuSeq = 0;     // its place in the order kept, from 1
        uint32_t miuPrevious = 0; // the one kept before it of the same Pseq
        uint32_t miuGeneration = 0; // of its chunk when written
        uint16_t miuChunk = 0;
        bool mbTaken = false;
    };
    struct Chunk {
        std::unique_ptr<uint8_t[]> mpBytes;
        uint32_t miuGeneration = 0;
        uint32_t miuNext = 0; // the chunk after it in the ring
        uint64_t miuNewestMs = 0;
    };
    static bool Pins(const Fragment& aKept, const PFTPacket& aFragment);
    // The entry still holds fragment aiuSeq, its bytes and its time.
    bool Live(const Entry& aEntry, uint32_t aiuSeq, uint64_t aiuNowMs) const;
    // Room for aiuLength bytes; nullptr when a fragment is larger than a chunk.
    uint8_t* Room(uint32_t aiuLength, uint64_t aiuNowMs);

    std::unique_ptr<Entry[]> cpEntries;   // ENTRIES
    std::unique_ptr<uint32_t[]> cpLatest; // per Pseq, the Seq of its latest entry
    Chunk cChunks[CHUNKS];
    uint32_t ciuChunks = 0;
    uint32_t ciuChunk = 0;   // being written
    uint32_t ciuOffset = 0;  // in it
    uint32_t ciuNextSeq = 1;
};
