#include "networking/PacketCopy.h"

#include <cstring>

namespace {
std::unique_ptr<char[]> Duplicate(const char* apText)
{
    if (apText == nullptr) {
        return nullptr;
    }
    const std::size_t lLength = std::strlen(apText);
    auto lCopy = std::make_unique<char[]>(lLength + 1);
    std::memcpy(lCopy.get(), apText, lLength + 1);
    return lCopy;
}
} // namespace

PacketCopy::PacketCopy(const Packet& aSource)
    : Packet(aSource.cSize),
      cProtocolText(Duplicate(aSource.cProtocol)),
      cPayloadProtocolText(Duplicate(aSource.cPayloadProtocol))
{
    if (aSource.cSize > 0 && aSource.cBuffer != nullptr) {
        Append(aSource.cSize, aSource.cBuffer);
    }
    cProtocol = cProtocolText.get();
    cPayloadProtocol = cPayloadProtocolText.get();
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
