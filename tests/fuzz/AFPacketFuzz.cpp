// One received AF packet: parsed as a view of the transport's buffer (as
// the AF layer does) or as a copy in a packet of its own (as the PFT layer
// collects a bare AF packet), with or without a CRC engine. The first input
// byte chooses; when asked, the CRC field is made right so the checks past
// it are reached. A parsed packet's payload is then parsed as a TAG packet.

#include "FuzzSupport.h"

#include "networking/wire/AFPacket.h"
#include "networking/wire/BigEndian.h"
#include "networking/wire/CRC16Engine.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

const CRC16Engine& Engine()
{
    static const CRC16Engine sEngine(0x1021, true);
    return sEngine;
}

void FixCrc(std::vector<uint8_t>& aBytes)
{
    if (aBytes.size() < AFPacket::HEADER_SIZE + AFPacket::CRC_SIZE)
        return;
    uint64_t liuLength = ReadBigEndian32(aBytes.data() + 2);
    if (liuLength + AFPacket::HEADER_SIZE + AFPacket::CRC_SIZE > aBytes.size())
        return;
    aBytes[8] |= 0x80;
    uint32_t liuCrc = Engine().Compute(aBytes.data(), int32_t(liuLength + AFPacket::HEADER_SIZE));
    WriteBigEndian16(aBytes.data() + liuLength + AFPacket::HEADER_SIZE, uint16_t(liuCrc));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize < 1)
        return 0;
    const uint8_t liuMode = apData[0];
    std::vector<uint8_t> lBytes(apData + 1, apData + aiSize);
    if (liuMode & 1)
        FixCrc(lBytes);
    const uint32_t liuSize = uint32_t(lBytes.size());

    // Exactly the bytes received, so a read past them is caught.
    Packet lcReceived(liuSize);
    if (liuSize > 0)
        static_cast<void>(lcReceived.Append(liuSize, lBytes.data()));

    std::unique_ptr<AFPacket> lpcPacket;
    if (liuMode & 2) {
        lpcPacket = std::make_unique<AFPacket>(0, 1, 0);
        lpcPacket->ShareFrom(&lcReceived);
    }
    else {
        lpcPacket = std::make_unique<AFPacket>(liuSize, 1, 0);
        static_cast<void>(lpcPacket->Replace(liuSize, lBytes.data()));
    }
    // A name set beforehand, constant or not, is only ever replaced.
    if (liuMode & 4)
        lpcPacket->SetPayloadProtocol("DMDI");
    if (!(liuMode & 8))
        lpcPacket->SetCrcEngine(&Engine());

    if (lpcPacket->Parse() != SUCCESSFUL)
        return 0;
    lpcPacket->GetSequence();
    const uint8_t* lpStart = lpcPacket->View().Data();
    const uint8_t* lpEnd = lpStart + std::min(lpcPacket->GetSize(), lpcPacket->GetCapacity());
    Check(lpcPacket->PayloadView().Data() >= lpStart && lpcPacket->PayloadView().Data() <= lpEnd);
    Check(lpcPacket->GetPayloadSize() <= uint64_t(lpEnd - lpcPacket->PayloadView().Data()));
    Check(lpcPacket->GetSize() <= liuSize);
    FuzzTouch(lpcPacket->PayloadView().Data(), lpcPacket->GetPayloadSize());

    TAGPacket lcTag(0);
    lcTag.ShareFromPayload(lpcPacket.get());
    static_cast<void>(lcTag.Parse());
    return 0;
}
