#pragma once

#include <cstdint>
#include <memory>

class PFTPacket;

// What the PFT reassembler knows of fragments it had no room to keep: for
// every Pseq, the last fragment seen of it (its fields and arrival time,
// not its bytes). Under a flood of forged fragments of unknown Pseqs, no
// single fragment tells a sender's packet from junk, and the few slots
// cannot hold every stranger until its next fragment comes. A second
// fragment that fits the first one seen of the same Pseq is what junk of
// random Pseqs almost never makes: that Pseq is a sender's, and it and the
// next ones (the stream's next packets) are worth a slot. Only those few:
// what junk confirms by chance must leave the stream room.
//
// Fixed memory (8 bytes per Pseq, 512 KB at most), taken a page of Pseqs
// at a time as fragments of them lose their places: a stack that meets
// only its own stream takes none.
class PFTSightings {
public:
    // How long a sighting, and a Pseq known to be a sender's, count.
    // The sender spreads a packet over 200 ms.
    static constexpr uint32_t SIGHTING_MS = 500;
    static constexpr uint32_t CONFIRMED_MS = 2000;
    static constexpr uint32_t CONFIRMED = 4;
    // Pseqs from a confirmed one on that count as near it.
    static constexpr uint32_t CONFIRMED_AHEAD = 2;

    PFTSightings();
    ~PFTSightings();
    PFTSightings(const PFTSightings&) = delete;
    PFTSightings& operator=(const PFTSightings&) = delete;

    struct Sighting {
        uint16_t mwTime = 0;     // arrival, milliseconds modulo 65536
        uint16_t mwPlen = 0;
        // Without FEC the last fragment's Plen when known (from fragment 0),
        // else 0; with FEC RSk and RSz.
        uint16_t mwLastPlen = 0;
        uint8_t miFcount = 0;    // 0: none; the top bit is the FEC flag
        uint8_t miFindex = 0;
    };
    // What is kept of a fragment that opens a packet (aiuLastPlen: the Plen
    // its last fragment must have, when fragment 0 tells it; else 0).
    static Sighting Of(const PFTPacket& aFragment, uint32_t aiuLastPlen, uint64_t aiuNowMs);
    // Records the fragment of a packet that lost its place (or found none),
    // the only one seen of it.
    void Record(uint16_t awPseq, const Sighting& aSighting);
    // True when aFragment opens a packet of which another fragment was
    // recorded within SIGHTING_MS: the Pseq is then confirmed as a sender's.
    bool Confirms(const PFTPacket& aFragment, uint32_t aiuLastPlen, uint64_t aiuNowMs);
    // Confirms awPseq as a sender's, found so by other means.
    void Confirm(uint16_t awPseq, uint64_t aiuNowMs);
    // awPseq is a Pseq confirmed within CONFIRMED_MS or one of the
    // CONFIRMED_AHEAD after it.
    bool NearConfirmed(uint16_t awPseq, uint64_t aiuNowMs) const;
    bool AnyConfirmed(uint64_t aiuNowMs) const;
    void Reset();

private:
    struct Confirmed {
        uint16_t mwPseq = 0;
        uint64_t miuAtMs = 0;
        bool mbUsed = false;
    };
    static bool SamePacket(const Sighting& aSeen, const Sighting& aNew);
    static constexpr uint32_t PAGE_BITS = 8;
    static constexpr uint32_t PAGES = 65536 >> PAGE_BITS;

    std::unique_ptr<std::unique_ptr<Sighting[]>[]> cpPages; // PAGES, taken at the first Record
    Confirmed cConfirmed[CONFIRMED];
    uint32_t ciuNextConfirmed = 0;
};
