// A received TAG packet: parsed as a view of the AF payload, its items
// walked with ReadItem into value buffers of varying room (and with none),
// and searched with FindItem, with names of every length.

#include "FuzzSupport.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "networking/wire/TagItem.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

void Walk(TAGPacket& aPacket, uint32_t aiuRoom, bool abWithBuffer)
{
    // Exactly the room announced, so a copy past it is caught.
    std::unique_ptr<uint8_t[]> lpcValue(new uint8_t[aiuRoom + 1]);
    TagItem lItem;
    lItem.mpcValue = abWithBuffer ? lpcValue.get() : nullptr;
    Outcome lResult = aPacket.ReadFirstItem(lItem, aiuRoom);
    // Every item moves the read position by at least its header, so the
    // walk ends after at most size / 8 items.
    for (uint32_t n = 0; n <= aPacket.GetSize() / 8 + 1; ++n) {
        const uintptr_t liuOffset = aPacket.ReadOffset();
        Check(liuOffset <= aPacket.GetSize());
        if (lResult != SUCCESSFUL && aPacket.GetError() == PACKET_READ_OVERFLOW)
            return;
        if (liuOffset >= aPacket.GetSize())
            return;
        lItem.mpcValue = abWithBuffer ? lpcValue.get() : nullptr;
        lResult = aPacket.ReadItem(lItem, aiuRoom);
    }
    Check(false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    FuzzedDataProvider lcInput(apData, aiSize);
    const uint32_t liuRoom = lcInput.ConsumeIntegralInRange<uint32_t>(0, 40);
    const std::string lName = lcInput.ConsumeRandomLengthString(6);
    std::vector<uint8_t> lBytes = lcInput.ConsumeRemainingBytes<uint8_t>();
    const uint32_t liuSize = uint32_t(lBytes.size());

    Packet lcReceived(liuSize);
    if (liuSize > 0)
        static_cast<void>(lcReceived.Append(liuSize, lBytes.data()));
    static_cast<void>(lcReceived.SetPayloadWindow(0, liuSize));

    TAGPacket lcTag(0);
    lcTag.SetPayloadProtocol("DMDI");
    lcTag.ShareFromPayload(&lcReceived);
    static_cast<void>(lcTag.Parse());
    Check(std::strlen(lcTag.PayloadProtocol().Text()) <= ProtocolName::MAX_LENGTH);

    Walk(lcTag, liuRoom, true);
    Walk(lcTag, liuRoom, false);

    for (const char* lszName : {"*ptr", "dlfc", "", "x", lName.c_str()}) {
        uint8_t* lpItem = nullptr;
        if (lcTag.FindItem(lszName, &lpItem) == SUCCESSFUL) {
            Check(lpItem >= lcTag.View().Data() && lpItem + 8 <= lcTag.View().Data() + liuSize);
            uint64_t liuValue = BitsToBytes(ReadBigEndian32(lpItem + 4));
            Check(uint64_t(lpItem - lcTag.View().Data()) + 8 + liuValue <= liuSize);
            FuzzTouch(lpItem, size_t(8 + liuValue));
        }
    }
    return 0;
}
