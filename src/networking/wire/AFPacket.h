#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/Packet.h"

#include <cstdint>

class CRC16Engine;

// Application Framing: "AF", LEN (4), SEQ (2), AR (CF, MAJ, MIN), PT, the
// payload and a CRC-16 over header and payload. LEN + 12 bytes in all.
class AFPacket : public Packet {
public:
    static constexpr uint32_t HEADER_SIZE = 10;
    static constexpr uint32_t CRC_SIZE = 2;

    AFPacket(uint32_t aiuCapacity, uint8_t aiuMajorRevision, uint8_t aiuMinorRevision);
    ~AFPacket() override = default;

    // Lent by the creator; must outlive the packet's Parse and WriteCrc.
    void SetCrcEngine(const CRC16Engine* apcEngine) { cCrcEngine = apcEngine; }

    // Fills the header image from cPayloadSize, the sequence, the CRC flag,
    // the revisions and the first character of cPayloadProtocol, and writes
    // it at the buffer start.
    Outcome BuildHeader(uint16_t aiuSequence, uint32_t aiuCrcFlag);
    // Stores the CRC (or 0 without the flag) big-endian right after the
    // payload. Call after BuildHeader: the CRC covers the header.
    Outcome WriteCrc(uint32_t aiuCrcFlag);

    // Checks sync, major revision, LEN against the bytes present and the
    // CRC field; PT becomes cPayloadProtocol, a one-character name. Bytes
    // after the AF packet are cut off.
    Outcome Parse() override;

    // LEN of the AF header the bytes begin with; 0 when LEN is not all
    // there. For bytes held elsewhere (a queued copy, a fragment's payload).
    static uint32_t LengthField(const uint8_t* apBytes, uint32_t aiuSize)
    {
        return apBytes != nullptr && aiuSize >= 6 ? ReadBigEndian32(apBytes + 2) : 0;
    }

    // The header image as built or parsed last.
    uint16_t GetSequence() const;
    uint32_t GetLength() const { return ReadBigEndian32(cHeader + 2); }
    bool HasCrc() const { return (cHeader[8] & 0x80) != 0; }
    // The revisions the packet writes and (the major one) accepts.
    uint8_t GetMajorRevision() const { return cMajorRevision; }
    uint8_t GetMinorRevision() const { return cMinorRevision; }
    char GetProtocolType() const { return static_cast<char>(cHeader[9]); }
    // After a failed Parse: whether the framing was sound and only the CRC
    // did not match.
    bool CrcFailed() const { return cbCrcFailed; }
    // The next Parse takes the CRC as holding without running it: for
    // bytes that were checked just before, unchanged since.
    void TrustCrcOnce() { cbCrcTrusted = true; }

private:
    uint8_t cHeader[HEADER_SIZE] = {};
    uint8_t cMajorRevision;
    uint8_t cMinorRevision;
    const CRC16Engine* cCrcEngine = nullptr;
    bool cbCrcFailed = false;
    bool cbCrcTrusted = false;
};
