#pragma once

#include <cstdint>

class PFTPacket;

// What every fragment of one packet says alike, and the checks that tell
// whether a fragment belongs to a packet and whether any packet it could
// belong to can be rebuilt at all. The size limits of reassembly live here
// because the checks are made against them.
struct PFTPacketSignature {
    static constexpr uint32_t MAX_FRAGMENTS = 80;      // fragments of one packet we collect
    // Largest AF packet rebuilt.
    static constexpr uint32_t REASSEMBLY_CAPACITY = 10012;
    static constexpr uint32_t RS_DATA_LENGTH = 207;
    static constexpr uint32_t RS_PARITY_LENGTH = 48;
    // The joined payloads of a protected packet are its RS image, larger
    // than the AF packet: room for the image of the largest one (its rows
    // of 255 bytes at most, plus the padding of the last fragment).
    static constexpr uint32_t IMAGE_CAPACITY =
        (REASSEMBLY_CAPACITY + RS_DATA_LENGTH - 1) / RS_DATA_LENGTH * (RS_DATA_LENGTH + RS_PARITY_LENGTH) +
        MAX_FRAGMENTS;

    uint16_t mwPseq = 0;
    uint32_t miuFcount = 0;
    bool mbFec = false;
    uint8_t miRSk = 0;
    uint8_t miRSz = 0;
    uint32_t miuPlen = 0;     // of every fragment but the last (FEC: all); 0 unknown
    uint32_t miuLastPlen = 0; // of the last; 0 unknown
    uint32_t miuTotal = 0;    // without FEC: the AF packet's length, from fragment 0; 0 unknown

    // The fields of aFragment that open a packet; the lengths stay unknown.
    static PFTPacketSignature Of(const PFTPacket& aFragment);
    // The fragment's header leaves a packet that can be rebuilt.
    static bool Fits(const PFTPacket& aFragment);
    // Without FEC, fragment 0 begins the AF packet: its length, or 0.
    static uint32_t AfLengthOf(const PFTPacket& aFragment);
    // Without FEC, the Plen of the last fragment as fragment 0 tells it; 0
    // when the fragment does not.
    static uint32_t LastPlenOf(const PFTPacket& aFragment);
    static bool IsLast(const PFTPacket& aFragment);
    bool Matches(const PFTPacket& aFragment) const;
    // Takes the lengths aFragment tells; false, with nothing changed, when
    // they would make a packet too large to rebuild.
    bool Learn(const PFTPacket& aFragment);
};
