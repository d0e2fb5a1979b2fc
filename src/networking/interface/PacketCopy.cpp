#include "networking/interface/PacketCopy.h"

#include <cstddef>

PacketCopy::PacketCopy(const Packet& aSource)
    : Packet(aSource.View().Size())
{
    const ByteView lSource = aSource.View();
    if (lSource.Size() > 0 && lSource.Data() != nullptr) {
        // The buffer was made the source's size: it fits.
        static_cast<void>(Append(lSource.Size(), lSource.Data()));
    }
    cProtocol = aSource.cProtocol;
    cPayloadProtocol = aSource.cPayloadProtocol;
    // The payload view moves with the bytes when it lies inside them; one
    // that points elsewhere cannot be carried and would dangle, so it is dropped.
    if (aSource.cPayload != nullptr && lSource.Data() != nullptr && aSource.cPayload >= lSource.Data()) {
        const std::size_t lOffset = static_cast<std::size_t>(aSource.cPayload - lSource.Data());
        if (lOffset <= cSize && aSource.cPayloadSize <= cSize - lOffset) {
            static_cast<void>(SetPayloadWindow(static_cast<uint32_t>(lOffset), aSource.cPayloadSize));
            return;
        }
    }
    ClearPayloadWindow();
}
