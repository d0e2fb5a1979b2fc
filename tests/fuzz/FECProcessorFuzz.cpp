// The FEC processor on what a receiving PFT layer hands it. Two modes:
// arbitrary payloads, fragment counts, given-up lists and RSk/RSz; or the
// fragments a real sender makes of an AF packet, some of them given up and
// overwritten, where the outcome is known: restored exactly when no RS row
// lost more than 48 bytes, refused otherwise.

#include "FuzzSupport.h"

#include "networking/layers/FECProcessor.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/PFTPacket.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using pfttest::Bytes;

namespace {

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

FECProcessor& Processor()
{
    static FECProcessor sProcessor;
    return sProcessor;
}

void Arbitrary(FuzzedDataProvider& aInput)
{
    FECProcessor& lcFec = Processor();
    lcFec.cidwRSk = aInput.ConsumeIntegral<uint8_t>();
    lcFec.cidwRSz = aInput.ConsumeIntegral<uint8_t>();
    const int32_t liFragments = aInput.ConsumeIntegralInRange<int32_t>(-2, 90);
    const size_t liGivenUp = aInput.ConsumeIntegralInRange<size_t>(0, 25);
    std::unique_ptr<uint32_t[]> lpGivenUp(new uint32_t[liGivenUp + 1]);
    for (size_t n = 0; n < liGivenUp; ++n)
        lpGivenUp[n] = aInput.ConsumeBool() ? aInput.ConsumeIntegralInRange<uint32_t>(0, 90)
                                            : aInput.ConsumeIntegral<uint32_t>();
    if (aInput.ConsumeBool())
        std::sort(lpGivenUp.get(), lpGivenUp.get() + liGivenUp);
    const uint32_t liuExtra = aInput.ConsumeIntegralInRange<uint32_t>(0, 16);
    std::vector<uint8_t> lBytes = aInput.ConsumeRemainingBytes<uint8_t>();
    const uint32_t liuSize = uint32_t(lBytes.size());

    Packet lcPacket(liuSize + liuExtra);
    if (liuSize > 0)
        static_cast<void>(lcPacket.Append(liuSize, lBytes.data()));
    const bool lbResult = lcFec.Decode(&lcPacket, liFragments, lpGivenUp.get(), int32_t(liGivenUp)) == SUCCESSFUL;
    Check(lcPacket.GetSize() <= lcPacket.GetCapacity());
    if (!lbResult)
        return;
    Check(lcPacket.GetSize() <= liuSize);
    FuzzTouch(lcPacket.View().Data(), lcPacket.GetSize());
}

struct Sender {
    ScriptedLayer mWire{1472};
    PFTLayer mLayer;
    Sender()
    {
        mLayer.SetClock(MonotonicClock::Unpaced());
        mLayer.SetLowerLayer(&mWire);
        static_cast<void>(mLayer.RegisterTag("AF"));
        mLayer.SetMode(PFTLayer::PFT_FEC);
    }
};

void Protected(FuzzedDataProvider& aInput)
{
    static Sender sSender;
    sSender.mWire.Clear();
    sSender.mWire.cMaxPacketSize = aInput.ConsumeIntegralInRange<uint32_t>(40, 1472);
    sSender.mLayer.SetSupportedErrors(aInput.ConsumeIntegralInRange<uint32_t>(1, 7));
    const uint32_t liuSize = aInput.ConsumeIntegralInRange<uint32_t>(12, PFTLayer::REASSEMBLY_CAPACITY);
    Bytes lAf = pfttest::AfPacketOfSize(liuSize, 0, aInput.ConsumeIntegral<uint8_t>());
    Packet lcUnit(liuSize);
    static_cast<void>(lcUnit.Append(liuSize, lAf.data()));
    lcUnit.SetProtocol("AF");
    if (sSender.mLayer.Send(&lcUnit) != SUCCESSFUL)
        return;

    const uint32_t f = uint32_t(sSender.mWire.cSent.size());
    Check(f > 0);
    PFTPacket lcFirst(0);
    Packet lcRaw(uint32_t(sSender.mWire.cSent[0].mBytes.size()));
    static_cast<void>(lcRaw.Append(lcRaw.GetCapacity(), sSender.mWire.cSent[0].mBytes.data()));
    lcFirst.ShareFrom(&lcRaw);
    Check(lcFirst.Parse() == SUCCESSFUL && lcFirst.HasFEC() && lcFirst.GetFcount() == f);
    const uint32_t s = lcFirst.GetPlen();
    const uint32_t liuHeader = lcFirst.GetHeaderSize();

    std::vector<uint8_t> lLost(f, 0);
    std::vector<uint32_t> lGivenUp;
    const uint8_t liuFiller = aInput.ConsumeIntegral<uint8_t>();
    Packet lcJoined(f * s);
    for (uint32_t j = 0; j < f; ++j) {
        const Bytes& lFragment = sSender.mWire.cSent[j].mBytes;
        Check(lFragment.size() == liuHeader + s);
        if (lGivenUp.size() < PFTLayer::MAX_FRAGMENTS && aInput.ConsumeIntegralInRange<int>(0, 5) == 0) {
            lLost[j] = 1;
            lGivenUp.push_back(j);
            std::vector<uint8_t> lFill(s, liuFiller);
            static_cast<void>(lcJoined.Append(s, lFill.data()));
        }
        else {
            static_cast<void>(lcJoined.Append(s, lFragment.data() + liuHeader));
        }
    }

    // Erasures per row decide the outcome.
    const uint32_t k = lcFirst.GetRSk();
    const uint32_t r = k + PFTReassembler::RS_PARITY_LENGTH;
    const uint32_t c = f * s / r;
    uint32_t liuWorst = 0;
    for (uint32_t liuRow = 0; liuRow < c; ++liuRow) {
        uint32_t liuErasures = 0;
        for (uint32_t q = liuRow * r; q < (liuRow + 1) * r; ++q)
            liuErasures += lLost[q % f];
        liuWorst = std::max(liuWorst, liuErasures);
    }

    FECProcessor& lcFec = Processor();
    lcFec.cidwRSk = k;
    lcFec.cidwRSz = lcFirst.GetRSz();
    const bool lbResult = lcFec.Decode(&lcJoined, int32_t(f), lGivenUp.data(), int32_t(lGivenUp.size())) == SUCCESSFUL;
    if (liuWorst > PFTReassembler::RS_PARITY_LENGTH) {
        Check(!lbResult);
        return;
    }
    Check(lbResult);
    Check(lcJoined.GetSize() == liuSize);
    Check(std::memcmp(lcJoined.View().Data(), lAf.data(), liuSize) == 0);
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
    if (lcInput.ConsumeBool())
        Protected(lcInput);
    else
        Arbitrary(lcInput);
    return 0;
}
