#include "networking/Packet.h"

#include "networking/StatusCodes.h"

#include <algorithm>
#include <cstring>

Packet::Packet(uint32_t aiuCapacity)
    : cCapacity(aiuCapacity)
{
    if (aiuCapacity > 0) {
        cBuffer = new uint8_t[aiuCapacity];
        cOwnsBuffer = 1;
    }
    cWritePosition = cBuffer;
    cReadPosition = cBuffer;
}

Packet::~Packet()
{
    if (cOwnsBuffer)
        delete[] cBuffer;
}

uint32_t Packet::Parse()
{
    return SUCCESSFUL;
}

uint32_t Packet::BoundedWrite(uint8_t* apPosition, uint32_t aiuLength, const void* apSource)
{
    // Compare lengths, not pointers: a position past the end or a huge
    // length must not wrap into a pointer that looks in bounds.
    uint32_t liuRoom = 0;
    if (apPosition != nullptr && cBuffer != nullptr) {
        uintptr_t liuOffset = reinterpret_cast<uintptr_t>(apPosition) - reinterpret_cast<uintptr_t>(cBuffer);
        liuRoom = liuOffset < cCapacity ? cCapacity - static_cast<uint32_t>(liuOffset) : 0;
    }
    uint32_t liuCount = aiuLength;
    if (aiuLength > liuRoom) {
        cError = PACKET_WRITE_OVERFLOW;
        liuCount = liuRoom;
    }
    if (liuCount > 0)
        std::memcpy(apPosition, apSource, liuCount);
    return liuCount;
}

// Rewriting bytes already counted (after ResetPositions, or a second
// SetPayload) adds to the size again; the size must still never describe
// bytes beyond the buffer, or a later Read would copy from outside it.
void Packet::GrowSize(uint32_t aiuCopied)
{
    cSize = aiuCopied > cCapacity - std::min(cSize, cCapacity) ? cCapacity : cSize + aiuCopied;
}

uint32_t Packet::Append(uint32_t aiuLength, const void* apSource)
{
    uint32_t liuCopied = BoundedWrite(cWritePosition, aiuLength, apSource);
    cWritePosition += liuCopied;
    GrowSize(liuCopied);
    return liuCopied == aiuLength ? SUCCESSFUL : FAILED;
}

uint32_t Packet::SetPayload(uint32_t aiuLength, const void* apSource)
{
    uint32_t liuCopied = BoundedWrite(cPayload, aiuLength, apSource);
    cPayloadSize = liuCopied;
    GrowSize(liuCopied);
    return liuCopied == aiuLength ? SUCCESSFUL : FAILED;
}

uint32_t Packet::Read(uint32_t aiuLength, void* apDestination)
{
    uintptr_t liuOffset = reinterpret_cast<uintptr_t>(cReadPosition) - reinterpret_cast<uintptr_t>(cBuffer);
    if (cReadPosition == nullptr || cBuffer == nullptr || liuOffset >= std::min(cSize, cCapacity)) {
        cError = PACKET_READ_OVERFLOW;
        return FAILED;
    }
    uint32_t liuLeft = std::min(cSize, cCapacity) - static_cast<uint32_t>(liuOffset);
    uint32_t liuCount = aiuLength;
    if (aiuLength > liuLeft) {
        cError = PACKET_READ_OVERFLOW;
        liuCount = liuLeft;
    }
    if (liuCount > 0)
        std::memcpy(apDestination, cReadPosition, liuCount);
    cReadPosition += liuCount;
    return liuCount == aiuLength ? SUCCESSFUL : FAILED;
}

uint32_t Packet::GetPayload(void* apDestination) const
{
    if (cPayloadSize > 0)
        std::memcpy(apDestination, cPayload, cPayloadSize);
    return SUCCESSFUL;
}

void Packet::ResetPositions()
{
    cWritePosition = cBuffer;
    cReadPosition = cBuffer;
}

// A packet that owns its buffer never becomes a view: it would leak its own
// buffer and later free one it does not own.
void Packet::ShareFrom(const Packet* apOther)
{
    if (apOther == nullptr || cOwnsBuffer)
        return;
    cBuffer = apOther->cBuffer;
    cSize = apOther->cSize;
    cCapacity = apOther->cCapacity;
    cProtocol = apOther->cProtocol;
}

void Packet::ShareFromPayload(const Packet* apOther)
{
    if (apOther == nullptr || cOwnsBuffer)
        return;
    cBuffer = apOther->cPayload;
    cSize = apOther->cPayloadSize;
    cCapacity = apOther->cPayloadSize;
    cProtocol = apOther->cPayloadProtocol;
}

int32_t Packet::GetError()
{
    int32_t liError = cError;
    cError = 0;
    return liError;
}
