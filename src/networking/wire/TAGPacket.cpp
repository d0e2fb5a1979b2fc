#include "networking/wire/TAGPacket.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/StatusCodes.h"

#include <cstring>

namespace {

const uint32_t ITEM_HEADER_SIZE = 8;

// One step of the item walk: the size of the whole item at aiuOffset, or 0
// when its header or its value would pass aiuEnd. 64-bit sums: a length
// field near 2^32 bits must not wrap round into an offset that looks valid.
uint64_t WholeItemSize(const uint8_t* apBuffer, uint64_t aiuOffset, uint64_t aiuEnd)
{
    if (aiuOffset + ITEM_HEADER_SIZE > aiuEnd)
        return 0;
    uint64_t liuSize = ITEM_HEADER_SIZE + BitsToBytes(ReadBigEndian32(apBuffer + aiuOffset + 4));
    if (aiuOffset + liuSize > aiuEnd)
        return 0;
    return liuSize;
}

// Bytes the walk may look at: the data, and never past the buffer even if
// the size was driven beyond the capacity.
uint32_t WalkEnd(const Packet& aPacket)
{
    return aPacket.GetSize() < aPacket.GetCapacity() ? aPacket.GetSize() : aPacket.GetCapacity();
}

} // namespace

TAGPacket::TAGPacket(uint32_t aiuCapacity)
    : Packet(aiuCapacity)
{
    SetProtocol("T");
    PlacePayload(0, 0);
}

Outcome TAGPacket::Parse()
{
    ForgetGoneView();
    // A view gets its buffer after construction; the payload is still the
    // whole packet.
    const uint8_t* lpcBuffer = BufferStart();
    PlacePayload(0, GetSize());
    if (GetSize() == 0)
        return SUCCESSFUL;
    if (lpcBuffer == nullptr)
        return FAILED;

    const uint32_t liuEnd = WalkEnd(*this);
    if (liuEnd != GetSize())
        return FAILED;
    uint64_t liuOffset = 0;
    while (liuOffset < liuEnd) {
        uint64_t liuItemSize = WholeItemSize(lpcBuffer, liuOffset, liuEnd);
        if (liuItemSize == 0)
            return FAILED;
        const uint8_t* lpcItem = lpcBuffer + liuOffset;
        if (std::memcmp(lpcItem, "*ptr", 4) == 0) {
            if (liuItemSize < ITEM_HEADER_SIZE + 4)
                return FAILED;
            SetPayloadProtocol(ProtocolName::Of(lpcItem + ITEM_HEADER_SIZE, 4));
        }
        liuOffset += liuItemSize;
    }
    return SUCCESSFUL;
}

Outcome TAGPacket::AddItem(const TagItem& aItem)
{
    // A value size without value bytes is refused before anything is
    // written.
    if (aItem.miuSize != 0 && aItem.mpcSource == nullptr)
        return FAILED;
    uint8_t lcHeader[ITEM_HEADER_SIZE];
    std::memcpy(lcHeader, aItem.miName, 4);
    std::memcpy(lcHeader + 4, &aItem.miuLength, 4);
    Outcome lResult = Append(ITEM_HEADER_SIZE, lcHeader);
    if (lResult == SUCCESSFUL && aItem.miuSize != 0)
        lResult = Append(aItem.miuSize, aItem.mpcSource);
    ResizePayload(GetSize());
    return lResult;
}

Outcome TAGPacket::AddFirstItem(const TagItem& aItem)
{
    SeekWrite(0);
    return AddItem(aItem);
}

Outcome TAGPacket::ReadItem(TagItem& aItem, uint32_t aiuValueCapacity)
{
    uint8_t lcHeader[ITEM_HEADER_SIZE];
    if (const Outcome lRead = Read(ITEM_HEADER_SIZE, lcHeader); lRead != SUCCESSFUL)
        return lRead;
    std::memcpy(aItem.miName, lcHeader, 4);
    std::memcpy(&aItem.miuLength, lcHeader + 4, 4);
    aItem.miuSize = BitsToBytes(ReadBigEndian32(lcHeader + 4));
    if (aItem.miuSize == 0)
        return SUCCESSFUL;

    // No value buffer: the caller only wants the header, the value is
    // stepped over.
    bool lbSkipOnly = aItem.mpcValue == nullptr;
    uint32_t liuCopy = aItem.miuSize;
    if (lbSkipOnly)
        liuCopy = 0;
    else if (liuCopy > aiuValueCapacity)
        liuCopy = aiuValueCapacity;
    Outcome lResult = SUCCESSFUL;
    if (liuCopy > 0)
        lResult = Read(liuCopy, aItem.mpcValue);
    if (lResult != SUCCESSFUL)
        return lResult;

    if (liuCopy < aItem.miuSize) {
        // Step over the rest of the value without copying it.
        uint32_t liuLeft = GetSize() - ReadOffset();
        uint32_t liuSkip = aItem.miuSize - liuCopy;
        if (liuSkip > liuLeft) {
            SeekRead(ReadOffset() + liuLeft);
            return Fail(PACKET_READ_OVERFLOW);
        }
        SeekRead(ReadOffset() + liuSkip);
        if (lbSkipOnly)
            return SUCCESSFUL;
        return Fail(PACKET_WRITE_OVERFLOW);
    }
    return SUCCESSFUL;
}

Outcome TAGPacket::ReadFirstItem(TagItem& aItem, uint32_t aiuValueCapacity)
{
    SeekRead(0);
    return ReadItem(aItem, aiuValueCapacity);
}

Outcome TAGPacket::FindItem(const char* apszName, uint8_t** appPosition) const
{
    if (appPosition != nullptr)
        *appPosition = nullptr;
    uint8_t* const lpcBuffer = BufferStart();
    if (apszName == nullptr || lpcBuffer == nullptr)
        return FAILED;
    // Whole four-byte names are compared; a shorter text counts as padded
    // with zeros, so nothing past its terminator is read.
    char lcName[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && apszName[i] != '\0'; ++i)
        lcName[i] = apszName[i];
    const uint32_t liuEnd = WalkEnd(*this);
    uint64_t liuOffset = 0;
    while (liuOffset < liuEnd) {
        uint64_t liuItemSize = WholeItemSize(lpcBuffer, liuOffset, liuEnd);
        if (liuItemSize == 0)
            return FAILED;
        if (std::memcmp(lpcBuffer + liuOffset, lcName, 4) == 0) {
            if (appPosition != nullptr)
                *appPosition = lpcBuffer + liuOffset;
            return SUCCESSFUL;
        }
        liuOffset += liuItemSize;
    }
    return FAILED;
}

void TAGPacket::FindItems(const char (*apNames)[4], uint32_t aiuCount, uint8_t** appPositions) const
{
    for (uint32_t i = 0; i < aiuCount; ++i)
        appPositions[i] = nullptr;
    uint8_t* const lpcBuffer = BufferStart();
    if (lpcBuffer == nullptr)
        return;
    const uint32_t liuEnd = WalkEnd(*this);
    uint64_t liuOffset = 0;
    while (liuOffset < liuEnd) {
        uint64_t liuItemSize = WholeItemSize(lpcBuffer, liuOffset, liuEnd);
        if (liuItemSize == 0)
            return;
        for (uint32_t i = 0; i < aiuCount; ++i) {
            if (appPositions[i] == nullptr && std::memcmp(lpcBuffer + liuOffset, apNames[i], 4) == 0) {
                appPositions[i] = lpcBuffer + liuOffset;
                break;
            }
        }
        liuOffset += liuItemSize;
    }
}
