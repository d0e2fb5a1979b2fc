#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/Packet.h"

#include <cstdint>

class CRC16Engine;

// One PFT fragment as it travels: a 14-byte header (16 with the RS fields,
// 18 with the address fields, 20 with both), then Plen payload bytes.
//
//   0 "PF" | 2 Pseq | 4 Findex (24 bits) | 7 Fcount (24 bits)
//   10 FEC bit, Addr bit, Plen (14 bits) | [RSk RSz] | [Source Dest] | HCRC
//
// Outgoing: construct with header plus payload length, SetFEC and
// SetAddress as needed, SetPayload, then Build. Incoming: Parse.
class PFTPacket : public Packet {
public:
    static constexpr uint32_t BASE_HEADER_SIZE = 14;
    static constexpr uint32_t FEC_FIELDS_SIZE = 2;
    static constexpr uint32_t ADDRESS_FIELDS_SIZE = 4;
    static constexpr uint32_t MAX_PLEN = 0x3FFF;
    static constexpr uint32_t MAX_RSK = 207;

    explicit PFTPacket(uint32_t aiuCapacity = 0);
    ~PFTPacket() override;

    // Only the first call of each makes room for its fields.
    void SetFEC(uint8_t aiuRSk, uint8_t aiuRSz);
    void SetAddress(uint16_t awSource, uint16_t awDest);

    // Writes the whole header at the buffer start; Plen is the payload set
    // before.
    void Build(uint16_t awPseq, uint32_t aiuFindex, uint32_t aiuFcount);

    // Checks a received fragment: sync, Fcount not 0, Findex below Fcount,
    // RSk at most 207, HCRC, and that the Plen bytes the header announces
    // are all present (the payload view never reaches past the data).
    Outcome Parse() override;

    uint16_t GetPseq() const;
    uint32_t GetFindex() const;
    uint32_t GetFcount() const;
    uint32_t GetPlen() const;
    uint8_t GetRSk() const { return cbFEC ? cHeader[12] : 0; }
    uint8_t GetRSz() const { return cbFEC ? cHeader[13] : 0; }
    uint16_t GetSource() const;
    uint16_t GetDest() const;
    bool HasFEC() const { return cbFEC != 0; }
    bool HasAddress() const { return cbAddr != 0; }
    // Header length with HCRC: 14, 16, 18 or 20.
    uint32_t GetHeaderSize() const;

    // Length with HCRC of the header the bytes begin with, as its flags
    // say; 0 when even the flags are not there.
    static uint32_t HeaderLength(const uint8_t* apBytes, uint32_t aiuSize);
    // Whether the bytes begin with a whole PFT header whose HCRC is right,
    // whatever its fields say: tells a damaged header from an odd one.
    static bool HeaderCrcMatches(const uint8_t* apBytes, uint32_t aiuSize);

    // The engine every fragment shares; created on first use, thread-safe.
    static const CRC16Engine& Crc();

private:
    // Optional fields make the header longer: the size counts them and the
    // payload starts after them.
    void MoveHeaderEnd(uint32_t aiuFields);

    // Header fields in wire order and byte order, the optional ones at fixed
    // places: 0 sync, 2 Pseq, 4 Findex, 7 Fcount, 10 flags+Plen, 12 RSk,
    // 13 RSz, 14 Source, 16 Dest.
    uint8_t cHeader[18] = {};
    uint8_t cbFEC = 0;
    uint8_t cbAddr = 0;
};
