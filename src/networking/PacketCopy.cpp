#include "networking/PacketCopy.h"

#include <cstring>

const char* PacketCopy::Keep(const char* apText, char* apInline, std::unique_ptr<char[]>& aHeap)
{
    if (apText == nullptr) {
        return nullptr;
    }
    const std::size_t lLength = std::strlen(apText);
    char* lpCopy = apInline;
    if (lLength >= INLINE_TEXT) {
        aHeap = std::make_unique<char[]>(lLength + 1);
        lpCopy = aHeap.get();
    }
    std::memcpy(lpCopy, apText, lLength + 1);
    return lpCopy;
}

PacketCopy::PacketCopy(const Packet& aSource)
    : Packet(aSource.cSize)
{
    if (aSource.cSize > 0 && aSource.cBuffer != nullptr) {
        Append(aSource.cSize, aSource.cBuffer);
    }
    cProtocol = Keep(aSource.cProtocol, cProtocolInline, cProtocolText);
    cPayloadProtocol = Keep(aSource.cPayloadProtocol, cPayloadProtocolInline, cPayloadProtocolText);
    cPayloadSize = aSource.cPayloadSize;
    // The payload view moves with the bytes when it lies inside them; one
    // that points elsewhere cannot be carried and would dangle, so it is dropped.
    if (aSource.cPayload != nullptr && aSource.cBuffer != nullptr && aSource.cPayload >= aSource.cBuffer) {
        const std::size_t lOffset = static_cast<std::size_t>(aSource.cPayload - aSource.cBuffer);
        if (lOffset <= cSize && aSource.cPayloadSize <= cSize - lOffset) {
            cPayload = cBuffer + lOffset;
            return;
        }
    }
    cPayload = nullptr;
    cPayloadSize = 0;
}
