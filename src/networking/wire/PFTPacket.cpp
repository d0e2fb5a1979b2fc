#include "networking/wire/PFTPacket.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/CRC16Engine.h"
#include "networking/wire/StatusCodes.h"

PFTPacket::PFTPacket(uint32_t aiuCapacity)
    : Packet(aiuCapacity)
{
    SetSize(BASE_HEADER_SIZE);
    // A packet without a buffer gets its payload view from Parse.
    PlacePayload(BASE_HEADER_SIZE, 0);
    SetProtocol("PF");
}

PFTPacket::~PFTPacket() = default;

const CRC16Engine& PFTPacket::Crc()
{
    // A function-local static is built exactly once even when the sending
    // and the receiving task make their first fragments at the same time.
    static const CRC16Engine sEngine(0x1021, true);
    return sEngine;
}

uint32_t PFTPacket::HeaderLength(const uint8_t* apBytes, uint32_t aiuSize)
{
    if (apBytes == nullptr || aiuSize < 11)
        return 0;
    return BASE_HEADER_SIZE + ((apBytes[10] & 0x80) ? FEC_FIELDS_SIZE : 0) +
           ((apBytes[10] & 0x40) ? ADDRESS_FIELDS_SIZE : 0);
}

bool PFTPacket::HeaderCrcMatches(const uint8_t* apBytes, uint32_t aiuSize)
{
    const uint32_t liuHeader = HeaderLength(apBytes, aiuSize);
    if (liuHeader == 0 || aiuSize < liuHeader)
        return false;
    const uint32_t liuCrc = Crc().Compute(apBytes, int32_t(liuHeader - 2)) & 0xFFFF;
    return ReadBigEndian16(apBytes + liuHeader - 2) == liuCrc;
}

void PFTPacket::MoveHeaderEnd(uint32_t aiuFields)
{
    SetSize(GetSize() + aiuFields);
    if (PayloadStart() != nullptr)
        PlacePayload(static_cast<uint32_t>(PayloadStart() - BufferStart()) + aiuFields, GetPayloadSize());
}

void PFTPacket::SetFEC(uint8_t aiuRSk, uint8_t aiuRSz)
{
    if (!cbFEC) {
        cbFEC = 1;
        MoveHeaderEnd(FEC_FIELDS_SIZE);
    }
    cHeader[12] = aiuRSk;
    cHeader[13] = aiuRSz;
}

void PFTPacket::SetAddress(uint16_t awSource, uint16_t awDest)
{
    if (!cbAddr) {
        cbAddr = 1;
        MoveHeaderEnd(ADDRESS_FIELDS_SIZE);
    }
    WriteBigEndian16(cHeader + 14, awSource);
    WriteBigEndian16(cHeader + 16, awDest);
}

void PFTPacket::Build(uint16_t awPseq, uint32_t aiuFindex, uint32_t aiuFcount)
{
    cHeader[0] = 'P';
    cHeader[1] = 'F';
    WriteBigEndian16(cHeader + 2, awPseq);
    WriteBigEndian24(cHeader + 4, aiuFindex);
    WriteBigEndian24(cHeader + 7, aiuFcount);
    // The FEC and address flags share a field with the 14 bits of Plen.
    WriteBigEndian16(cHeader + 10,
                     uint16_t((cbFEC ? 0x8000 : 0) | (cbAddr ? 0x4000 : 0) | (GetPayloadSize() & 0x3FFF)));

    // The header bytes are already counted in the size; write them in place
    // without Append, which would count them again.
    uint8_t* const lpStart = BufferStart();
    uint8_t* lp = lpStart;
    if (lp == nullptr || GetCapacity() < GetHeaderSize())
        return;
    for (int i = 0; i < 12; ++i)
        *lp++ = cHeader[i];
    if (cbFEC) {
        *lp++ = cHeader[12];
        *lp++ = cHeader[13];
    }
    if (cbAddr) {
        for (int i = 14; i < 18; ++i)
            *lp++ = cHeader[i];
    }
    uint32_t liuCrc = Crc().Compute(lpStart, int32_t(lp - lpStart));
    WriteBigEndian16(lp, uint16_t(liuCrc));
    SeekWrite(static_cast<uint32_t>(lp - lpStart) + 2);
}

Outcome PFTPacket::Parse()
{
    ForgetGoneView();
    // A fill level past the buffer (a copy appended after construction had
    // counted a header) must not let any read leave the buffer.
    if (GetSize() > GetCapacity())
        SetSize(GetCapacity());
    SeekRead(0);
    if (Read(12, cHeader) != SUCCESSFUL)
        return FAILED;
    if (cHeader[0] != 'P' || cHeader[1] != 'F')
        return FAILED;
    SetProtocol("PF");
    uint32_t liuFcount = GetFcount();
    if (liuFcount == 0)
        return FAILED;
    if (GetFindex() >= liuFcount)
        return FAILED;
    cbFEC = (cHeader[10] & 0x80) ? 1 : 0;
    cbAddr = (cHeader[10] & 0x40) ? 1 : 0;
    uint32_t liuHeaderLength = 12;
    if (cbFEC) {
        if (Read(2, cHeader + 12) != SUCCESSFUL)
            return FAILED;
        if (cHeader[12] > MAX_RSK)
            return FAILED;
        liuHeaderLength += FEC_FIELDS_SIZE;
    }
    if (cbAddr) {
        if (Read(4, cHeader + 14) != SUCCESSFUL)
            return FAILED;
        liuHeaderLength += ADDRESS_FIELDS_SIZE;
    }
    // Placed before the checks, as the header says; a Plen past the data
    // is refused below.
    PlacePayload(liuHeaderLength + 2, GetPlen());
    uint8_t lCrcField[2];
    if (Read(2, lCrcField) != SUCCESSFUL)
        return FAILED;
    uint32_t liuCrc = Crc().Compute(BufferStart(), int32_t(liuHeaderLength));
    if (ReadBigEndian16(lCrcField) != (liuCrc & 0xFFFF))
        return FAILED;
    // A Plen beyond the received bytes would make every user of the payload
    // read outside the data: such a fragment is refused here.
    if (uint64_t(liuHeaderLength) + 2 + GetPayloadSize() > GetSize())
        return FAILED;
    return SUCCESSFUL;
}

uint16_t PFTPacket::GetPseq() const
{
    return ReadBigEndian16(cHeader + 2);
}

uint32_t PFTPacket::GetFindex() const
{
    return ReadBigEndian24(cHeader + 4);
}

uint32_t PFTPacket::GetFcount() const
{
    return ReadBigEndian24(cHeader + 7);
}

uint32_t PFTPacket::GetPlen() const
{
    return ReadBigEndian16(cHeader + 10) & 0x3FFFu;
}

uint16_t PFTPacket::GetSource() const
{
    return cbAddr ? ReadBigEndian16(cHeader + 14) : 0;
}

uint16_t PFTPacket::GetDest() const
{
    return cbAddr ? ReadBigEndian16(cHeader + 16) : 0;
}

uint32_t PFTPacket::GetHeaderSize() const
{
    return BASE_HEADER_SIZE + (cbFEC ? FEC_FIELDS_SIZE : 0) + (cbAddr ? ADDRESS_FIELDS_SIZE : 0);
}
