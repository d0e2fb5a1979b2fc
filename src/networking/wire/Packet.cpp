#include "networking/wire/Packet.h"

#include "networking/wire/StatusCodes.h"

#include <algorithm>
#include <cstring>

Packet::Packet(uint32_t aiuCapacity)
    : cCapacity(aiuCapacity)
    , cStorage(aiuCapacity)
{
    cBuffer = cStorage.Data();
    cWritePosition = cBuffer;
    cReadPosition = cBuffer;
}

Packet::~Packet() = default;

Outcome Packet::Parse()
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

Outcome Packet::Append(uint32_t aiuLength, const void* apSource)
{
    ForgetGoneView();
    uint32_t liuCopied = BoundedWrite(cWritePosition, aiuLength, apSource);
    cWritePosition += liuCopied;
    GrowSize(liuCopied);
    return liuCopied == aiuLength ? Outcome(SUCCESSFUL) : Outcome::Failure(cError);
}

Outcome Packet::SetPayload(uint32_t aiuLength, const void* apSource)
{
    ForgetGoneView();
    uint32_t liuCopied = BoundedWrite(cPayload, aiuLength, apSource);
    cPayloadSize = liuCopied;
    GrowSize(liuCopied);
    return liuCopied == aiuLength ? Outcome(SUCCESSFUL) : Outcome::Failure(cError);
}

Outcome Packet::Read(uint32_t aiuLength, void* apDestination)
{
    ForgetGoneView();
    uintptr_t liuOffset = reinterpret_cast<uintptr_t>(cReadPosition) - reinterpret_cast<uintptr_t>(cBuffer);
    if (cReadPosition == nullptr || cBuffer == nullptr || liuOffset >= std::min(cSize, cCapacity)) {
        return Fail(PACKET_READ_OVERFLOW);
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
    return liuCount == aiuLength ? Outcome(SUCCESSFUL) : Outcome::Failure(cError);
}

Outcome Packet::GetPayload(void* apDestination, uint32_t aiuCapacity)
{
    ForgetGoneView();
    uint32_t liuCount = cPayload != nullptr ? cPayloadSize : 0;
    if (liuCount > aiuCapacity || (liuCount > 0 && apDestination == nullptr)) {
        cError = PACKET_WRITE_OVERFLOW;
        liuCount = apDestination != nullptr ? aiuCapacity : 0;
        if (liuCount > 0)
            std::memcpy(apDestination, cPayload, liuCount);
        return Outcome::Failure(PACKET_WRITE_OVERFLOW);
    }
    if (liuCount > 0)
        std::memcpy(apDestination, cPayload, liuCount);
    return SUCCESSFUL;
}

void Packet::ResetPositions()
{
    cWritePosition = cBuffer;
    cReadPosition = cBuffer;
}

Outcome Packet::Replace(uint32_t aiuLength, const void* apSource)
{
    Clear();
    return Append(aiuLength, apSource);
}

void Packet::Clear()
{
    ForgetGoneView();
    ResetPositions();
    cSize = 0;
}

ByteView Packet::Window(uint8_t* apStart, uint32_t aiuSize, uint32_t aiuCapacity) const
{
    if (OwnsBuffer())
        return cStorage.View(apStart, aiuSize, aiuCapacity);
    if (cBorrowed.Gone())
        return ByteView();
    return cBorrowed.Part(apStart, aiuSize, aiuCapacity);
}

ByteView Packet::View() const
{
    return Window(cBuffer, cSize, cCapacity);
}

ByteView Packet::PayloadView() const
{
    return Window(cPayload, cPayloadSize, cPayloadSize);
}

// A packet that owns its buffer never becomes a view: it would lose its own
// buffer and later free one it does not own.
void Packet::ShareFrom(const Packet* apOther)
{
    if (apOther == nullptr || OwnsBuffer())
        return;
    ShareView(apOther->View());
    cProtocol = apOther->cProtocol;
}

void Packet::ShareFromPayload(const Packet* apOther)
{
    if (apOther == nullptr || OwnsBuffer())
        return;
    ShareView(apOther->PayloadView());
    cProtocol = apOther->cPayloadProtocol;
}

void Packet::ShareView(const ByteView& aView)
{
    if (OwnsBuffer())
        return;
    cBorrowed = aView;
    cBuffer = aView.Data();
    cSize = aView.Size();
    cCapacity = aView.Capacity();
}

void Packet::DropView()
{
    if (OwnsBuffer())
        return;
    cBorrowed = ByteView();
    cBuffer = nullptr;
    cSize = 0;
    cCapacity = 0;
    cProtocol.Clear();
}

bool Packet::ForgetGoneView()
{
    if (!ViewGone())
        return false;
    // Positions and payload pointed into the freed bytes as well.
    cBorrowed = ByteView();
    cBuffer = nullptr;
    cSize = 0;
    cCapacity = 0;
    cPayload = nullptr;
    cPayloadSize = 0;
    cWritePosition = nullptr;
    cReadPosition = nullptr;
    return true;
}

Outcome Packet::SetPayloadWindow(uint32_t aiuOffset, uint32_t aiuLength)
{
    ForgetGoneView();
    const uint32_t liuData = std::min(cSize, cCapacity);
    if (cBuffer == nullptr || aiuOffset > liuData || aiuLength > liuData - aiuOffset)
        return Fail(PACKET_READ_OVERFLOW);
    cPayload = cBuffer + aiuOffset;
    cPayloadSize = aiuLength;
    return SUCCESSFUL;
}

void Packet::ClearPayloadWindow()
{
    cPayload = nullptr;
    cPayloadSize = 0;
}

Outcome Packet::RemoveHeader(uint32_t aiuLength)
{
    if (cPayload == nullptr || cBuffer == nullptr || aiuLength > cPayloadSize)
        return Fail(PACKET_READ_OVERFLOW);
    return SetPayloadWindow(static_cast<uint32_t>(cPayload - cBuffer) + aiuLength, cPayloadSize - aiuLength);
}

Outcome Packet::AddHeader(uint32_t aiuLength)
{
    if (cPayload == nullptr || cBuffer == nullptr || aiuLength > static_cast<uint32_t>(cPayload - cBuffer))
        return Fail(PACKET_READ_OVERFLOW);
    return SetPayloadWindow(static_cast<uint32_t>(cPayload - cBuffer) - aiuLength, cPayloadSize + aiuLength);
}

int32_t Packet::GetError()
{
    int32_t liError = cError;
    cError = 0;
    return liError;
}

std::optional<uint32_t> Packet::PayloadOffset() const
{
    if (ViewGone() || cPayload == nullptr || cBuffer == nullptr)
        return std::nullopt;
    // As integers: the window may lie in bytes this view no longer shows.
    const uintptr_t liuStart = reinterpret_cast<uintptr_t>(cBuffer);
    const uintptr_t liuPayload = reinterpret_cast<uintptr_t>(cPayload);
    if (liuPayload < liuStart)
        return std::nullopt;
    const uint32_t liuData = std::min(cSize, cCapacity);
    const uintptr_t liuOffset = liuPayload - liuStart;
    if (liuOffset > liuData || cPayloadSize > liuData - liuOffset)
        return std::nullopt;
    return static_cast<uint32_t>(liuOffset);
}

std::span<uint8_t> Packet::WritableBytes()
{
    if (!OwnsBuffer())
        return {};
    return {cStorage.Data(), cStorage.Capacity()};
}

void Packet::PlacePayload(uint32_t aiuOffset, uint32_t aiuLength)
{
    cPayload = cBuffer != nullptr && aiuOffset <= cCapacity ? cBuffer + aiuOffset : nullptr;
    cPayloadSize = aiuLength;
}
