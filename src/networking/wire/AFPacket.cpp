#include "networking/wire/AFPacket.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/CRC16Engine.h"
#include "networking/wire/StatusCodes.h"

#include <cstring>

AFPacket::AFPacket(uint32_t aiuCapacity, uint8_t aiuMajorRevision, uint8_t aiuMinorRevision)
    : Packet(aiuCapacity)
    , cMajorRevision(aiuMajorRevision & 7)
    , cMinorRevision(aiuMinorRevision & 15)
{
    // Header and CRC field are counted from the start; a packet too small
    // for them (a view to be) never claims bytes it does not have.
    SetSize(aiuCapacity < HEADER_SIZE + CRC_SIZE ? aiuCapacity : HEADER_SIZE + CRC_SIZE);
    PlacePayload(HEADER_SIZE, 0);
    SetProtocol("AF");
}

Outcome AFPacket::BuildHeader(uint16_t aiuSequence, uint32_t aiuCrcFlag)
{
    cHeader[0] = 'A';
    cHeader[1] = 'F';
    WriteBigEndian32(cHeader + 2, GetPayloadSize());
    WriteBigEndian16(cHeader + 6, aiuSequence);
    cHeader[8] = uint8_t((aiuCrcFlag ? 0x80 : 0) | (cMajorRevision << 4) | cMinorRevision);
    cHeader[9] = uint8_t(PayloadProtocol().Text()[0]);
    if (BufferStart() == nullptr || GetCapacity() < HEADER_SIZE) {
        return Fail(PACKET_WRITE_OVERFLOW);
    }
    std::memcpy(BufferStart(), cHeader, HEADER_SIZE);
    SeekWrite(HEADER_SIZE);
    return SUCCESSFUL;
}

Outcome AFPacket::WriteCrc(uint32_t aiuCrcFlag)
{
    uint64_t liuCrcOffset = uint64_t(HEADER_SIZE) + GetPayloadSize();
    uint8_t* lpcBuffer = BufferStart();
    if (lpcBuffer == nullptr || PayloadStart() != lpcBuffer + HEADER_SIZE || liuCrcOffset + CRC_SIZE > GetCapacity()) {
        return Fail(PACKET_WRITE_OVERFLOW);
    }
    uint32_t liuCrc = 0;
    if (aiuCrcFlag) {
        if (cCrcEngine == nullptr)
            return FAILED;
        liuCrc = cCrcEngine->Compute(lpcBuffer, int32_t(liuCrcOffset));
    }
    WriteBigEndian16(lpcBuffer + liuCrcOffset, uint16_t(liuCrc));
    SeekWrite(static_cast<uint32_t>(liuCrcOffset));
    return SUCCESSFUL;
}

Outcome AFPacket::Parse()
{
    cbCrcFailed = false;
    const bool lbTrusted = cbCrcTrusted;
    cbCrcTrusted = false;
    ForgetGoneView();
    SeekRead(0);
    if (Read(HEADER_SIZE, cHeader) != SUCCESSFUL)
        return FAILED;
    if (cHeader[0] != 'A' || cHeader[1] != 'F')
        return FAILED;
    if (((cHeader[8] >> 4) & 7) != cMajorRevision)
        return FAILED;

    SetPayloadProtocol(ProtocolName::Of(cHeader + 9, 1));

    // The header was read: the window can start after it.
    static_cast<void>(SetPayloadWindow(HEADER_SIZE, 0));
    uint32_t liuLength = ReadBigEndian32(cHeader + 2);
    // Bytes present: the data, and never past the buffer.
    uint32_t liuPresent = GetSize() < GetCapacity() ? GetSize() : GetCapacity();
    if (uint64_t(liuLength) + HEADER_SIZE + CRC_SIZE > liuPresent) {
        // The payload length is kept only once it is known to be there.
        return FAILED;
    }
    SetSize(liuLength + HEADER_SIZE + CRC_SIZE);
    static_cast<void>(SetPayloadWindow(HEADER_SIZE, liuLength));
    SeekRead(HEADER_SIZE + liuLength);

    uint8_t lcCrc[CRC_SIZE];
    if (Read(CRC_SIZE, lcCrc) != SUCCESSFUL)
        return FAILED;
    uint32_t liuField = ReadBigEndian16(lcCrc);
    if ((cHeader[8] & 0x80) == 0)
        return liuField == 0 ? SUCCESSFUL : FAILED;
    if (cCrcEngine == nullptr)
        return FAILED;
    if (lbTrusted)
        return SUCCESSFUL;
    uint32_t liuCrc = cCrcEngine->Compute(BufferStart(), int32_t(liuLength + HEADER_SIZE)) & 0xFFFF;
    cbCrcFailed = liuCrc != liuField;
    return cbCrcFailed ? FAILED : SUCCESSFUL;
}

uint16_t AFPacket::GetSequence() const
{
    return ReadBigEndian16(cHeader + 6);
}
