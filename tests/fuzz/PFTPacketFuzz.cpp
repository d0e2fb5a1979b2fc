// One received PFT fragment: parsed as a view of the transport's buffer,
// as a copy of its own (the PFT layer's collection) and once more after a
// trip through the PFT layer's queue. The first input byte chooses; when
// asked, the header CRC is made right so the checks past it are reached.

#include "FuzzSupport.h"

#include "networking/wire/CRC16Engine.h"
#include "networking/wire/PFTPacket.h"
#include "networking/wire/Packet.h"
#include "networking/layers/PacketQueue.h"
#include "networking/wire/StatusCodes.h"

#include <memory>
#include <vector>

namespace {

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

void FixHeaderCrc(std::vector<uint8_t>& aBytes)
{
    if (aBytes.size() < 12)
        return;
    size_t liHeader = 12 + ((aBytes[10] & 0x80) ? 2 : 0) + ((aBytes[10] & 0x40) ? 4 : 0);
    if (aBytes.size() < liHeader + 2)
        return;
    uint32_t liuCrc = PFTPacket::Crc().Compute(aBytes.data(), int32_t(liHeader));
    aBytes[liHeader] = uint8_t(liuCrc >> 8);
    aBytes[liHeader + 1] = uint8_t(liuCrc);
}

// What every user of a parsed fragment relies on.
void CheckParsed(PFTPacket& aPacket)
{
    const uint8_t* lpStart = aPacket.View().Data();
    const uint32_t liuData = aPacket.GetSize() < aPacket.GetCapacity() ? aPacket.GetSize() : aPacket.GetCapacity();
    Check(aPacket.GetFcount() > 0 && aPacket.GetFindex() < aPacket.GetFcount());
    Check(aPacket.GetHeaderSize() <= liuData);
    Check(aPacket.PayloadView().Data() == lpStart + aPacket.GetHeaderSize());
    Check(aPacket.GetPayloadSize() == aPacket.GetPlen());
    Check(aPacket.GetHeaderSize() + uint64_t(aPacket.GetPayloadSize()) <= liuData);
    Check(!aPacket.HasFEC() || aPacket.GetRSk() <= PFTPacket::MAX_RSK);
    FuzzTouch(aPacket.PayloadView().Data(), aPacket.GetPayloadSize());
    aPacket.GetPseq();
    aPacket.GetRSz();
    aPacket.GetSource();
    aPacket.GetDest();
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
        FixHeaderCrc(lBytes);
    const uint32_t liuSize = uint32_t(lBytes.size());

    Packet lcReceived(liuSize);
    if (liuSize > 0)
        static_cast<void>(lcReceived.Append(liuSize, lBytes.data()));
    lcReceived.SetProtocol("PF");

    PFTPacket lcView(0);
    lcView.ShareFrom(&lcReceived);
    const OutcomeResult leViewResult = lcView.Parse().GetResult();
    if (leViewResult == SUCCESSFUL)
        CheckParsed(lcView);

    // The collection's copy: sized to the unit, fill level set by Append.
    PFTPacket lcCopy(liuSize);
    static_cast<void>(lcCopy.Replace(liuSize, lBytes.data()));
    const OutcomeResult leCopyResult = lcCopy.Parse().GetResult();
    Check(leCopyResult == leViewResult);
    if (leCopyResult == SUCCESSFUL)
        CheckParsed(lcCopy);

    if (leViewResult != SUCCESSFUL || !(liuMode & 2))
        return 0;
    PacketQueue lcQueue(20);
    lcView.SetPayloadProtocol("PF");
    Check(lcQueue.Insert(&lcView, lcView.GetPseq(), lcView.GetFindex(), lcView.GetFcount()) == SUCCESSFUL);
    Packet* lpcQueued = nullptr;
    Check(lcQueue.Remove(&lpcQueued, nullptr, nullptr, nullptr) == SUCCESSFUL && lpcQueued != nullptr);
    PFTPacket lcAgain(0);
    lcAgain.ShareFrom(lpcQueued);
    Check(lcAgain.Parse() == SUCCESSFUL);
    CheckParsed(lcAgain);
    return 0;
}
