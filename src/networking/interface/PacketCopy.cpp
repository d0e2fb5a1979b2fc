#include "networking/interface/PacketCopy.h"

#include <optional>

PacketCopy::PacketCopy(const Packet& aSource)
    : Packet(aSource.View().Size())
{
    const ByteView lSource = aSource.View();
    if (lSource.Size() > 0 && lSource.Data() != nullptr) {
        // The buffer was made the source's size: it fits.
        static_cast<void>(Append(lSource.Size(), lSource.Data()));
    }
    SetProtocol(aSource.Protocol());
    SetPayloadProtocol(aSource.PayloadProtocol());
    // The payload window moves with the bytes when it lies inside them; one
    // that points elsewhere cannot be carried and would dangle, so it is dropped.
    if (const std::optional<uint32_t> lOffset = aSource.PayloadOffset(); lOffset && lSource.Data() != nullptr) {
        static_cast<void>(SetPayloadWindow(*lOffset, aSource.GetPayloadSize()));
        return;
    }
    ClearPayloadWindow();
}
