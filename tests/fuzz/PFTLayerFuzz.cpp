// Datagrams as a receiving PFT layer gets them from the network: a scripted
// lower layer hands out units the input chooses (raw bytes, fragments with a
// correct header CRC and arbitrary fields, the fragments a real sender makes
// of an AF packet with some lost, repeated, swapped or damaged, bare AF
// packets, time-outs and failures). The layer is read directly or through
// an AF layer, in plain or FEC configuration.

#include "FuzzSupport.h"

#include "networking/layers/AFLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/PFTPacket.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

using pfttest::Bytes;

namespace {

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

// One sending layer for the whole run: building one per input would spend
// most of the time on its codec tables.
struct Sender {
    ScriptedLayer mWire{1472};
    PFTLayer mLayer;
    Sender()
    {
        mLayer.SetClock(MonotonicClock::Unpaced());
        mLayer.SetLowerLayer(&mWire);
        static_cast<void>(mLayer.RegisterTag("AF"));
    }
};

Sender& TheSender()
{
    static Sender sSender;
    return sSender;
}

// AF sequence numbers mostly follow on, sometimes jump a little, so
// packets also come early, late or twice for the AF layer's reorder queue.
uint16_t sAfSequence = 0;

uint16_t NextAfSequence(FuzzedDataProvider& aInput)
{
    if (aInput.ConsumeIntegralInRange<int>(0, 3) == 0)
        sAfSequence = uint16_t(sAfSequence + aInput.ConsumeIntegralInRange<int>(-3, 3));
    return sAfSequence++;
}

// An AF packet with the given PT and a correct CRC.
Bytes AfOfType(uint16_t awSeq, const Bytes& aPayload, uint8_t aiuType)
{
    Bytes lAf = pfttest::AfPacket(awSeq, aPayload);
    lAf[9] = aiuType;
    const uint16_t lwCrc = pfttest::Crc16(lAf.data(), lAf.size() - 2);
    lAf[lAf.size() - 2] = uint8_t(lwCrc >> 8);
    lAf[lAf.size() - 1] = uint8_t(lwCrc);
    return lAf;
}

// The fragments a sender makes of one AF packet.
std::vector<Bytes> SenderFragments(FuzzedDataProvider& aInput, uint16_t awPseq)
{
    Sender& lSender = TheSender();
    const bool lbFec = aInput.ConsumeBool();
    const uint32_t liuErrors = aInput.ConsumeIntegralInRange<uint32_t>(1, 7);
    const uint32_t liuLimit = aInput.ConsumeIntegralInRange<uint32_t>(24, 1472);
    const uint32_t liuSize = aInput.ConsumeIntegralInRange<uint32_t>(12, 11000);
    const uint32_t liuSeed = aInput.ConsumeIntegral<uint8_t>();
    lSender.mWire.Clear();
    lSender.mWire.cMaxPacketSize = liuLimit;
    lSender.mLayer.SetAddressing(aInput.ConsumeBool() ? 1 : 0);
    lSender.mLayer.SetMode(lbFec ? PFTLayer::PFT_FEC : PFTLayer::PFT_FRAGMENTATION);
    lSender.mLayer.SetSupportedErrors(liuErrors);
    lSender.mLayer.cFragmenter.cwPSEQ = awPseq;
    Bytes lAf = pfttest::AfPacketOfSize(liuSize, NextAfSequence(aInput), liuSeed);
    Packet lcUnit(uint32_t(lAf.size()));
    static_cast<void>(lcUnit.Append(uint32_t(lAf.size()), lAf.data()));
    lcUnit.SetProtocol("AF");
    static_cast<void>(lSender.mLayer.Send(&lcUnit));
    std::vector<Bytes> lFragments;
    for (auto& lSent : lSender.mWire.cSent)
        lFragments.push_back(lSent.mBytes);
    return lFragments;
}

// Loses, repeats, swaps or damages some of a packet's fragments.
void Disturb(FuzzedDataProvider& aInput, std::vector<Bytes>& aFragments, ScriptedLayer& aWire)
{
    for (size_t n = 0; n < aFragments.size(); ++n) {
        switch (aInput.ConsumeIntegralInRange<int>(0, 7)) {
        case 1: // lost
            break;
        case 2: // twice
            aWire.AddUnit(aFragments[n]);
            aWire.AddUnit(aFragments[n]);
            break;
        case 3: // after the next one
            if (n + 1 < aFragments.size())
                std::swap(aFragments[n], aFragments[n + 1]);
            aWire.AddUnit(aFragments[n]);
            break;
        case 4: { // one byte changed
            Bytes lCopy = aFragments[n];
            if (!lCopy.empty())
                lCopy[aInput.ConsumeIntegralInRange<size_t>(0, lCopy.size() - 1)] ^=
                    aInput.ConsumeIntegralInRange<uint8_t>(1, 255);
            aWire.AddUnit(lCopy);
            break;
        }
        case 5: { // cut short
            Bytes lCopy = aFragments[n];
            lCopy.resize(aInput.ConsumeIntegralInRange<size_t>(0, lCopy.size()));
            aWire.AddUnit(lCopy);
            break;
        }
        default:
            aWire.AddUnit(aFragments[n]);
            break;
        }
    }
}

// A fragment header with a correct HCRC and fields chosen by the input.
Bytes CraftedFragment(FuzzedDataProvider& aInput, uint16_t awPseq)
{
    pfttest::FragmentFields lFields;
    lFields.pseq = uint16_t(awPseq + aInput.ConsumeIntegralInRange<int>(-3, 3));
    if (aInput.ConsumeBool()) {
        lFields.fcount = aInput.ConsumeIntegralInRange<uint32_t>(0, 90);
        lFields.findex = aInput.ConsumeIntegralInRange<uint32_t>(0, 90);
    }
    else {
        lFields.fcount = aInput.ConsumeIntegral<uint32_t>() & 0xFFFFFF;
        lFields.findex = aInput.ConsumeIntegral<uint32_t>() & 0xFFFFFF;
    }
    lFields.fec = aInput.ConsumeBool();
    lFields.rsk = aInput.ConsumeIntegral<uint8_t>();
    lFields.rsz = aInput.ConsumeIntegral<uint8_t>();
    lFields.addr = aInput.ConsumeBool();
    lFields.source = aInput.ConsumeIntegral<uint16_t>();
    lFields.dest = aInput.ConsumeIntegral<uint16_t>();
    const size_t liPayload = aInput.ConsumeIntegralInRange<size_t>(0, 1500);
    if (aInput.ConsumeBool())
        lFields.plen = aInput.ConsumeIntegralInRange<int>(0, 0x3FFF);
    Bytes lPayload = aInput.ConsumeBool() ? aInput.ConsumeBytes<uint8_t>(liPayload)
                                          : pfttest::Pattern(liPayload, lFields.findex);
    return pfttest::Fragment(lFields, lPayload);
}

void Script(FuzzedDataProvider& aInput, ScriptedLayer& aWire)
{
    uint16_t lwPseq = aInput.ConsumeIntegral<uint16_t>();
    sAfSequence = aInput.ConsumeIntegral<uint16_t>();
    for (int liSteps = 0; liSteps < 64 && aInput.remaining_bytes() > 0; ++liSteps) {
        switch (aInput.ConsumeIntegralInRange<int>(0, 8)) {
        case 0:
            aWire.AddUnit(aInput.ConsumeBytes<uint8_t>(aInput.ConsumeIntegralInRange<size_t>(0, 1600)));
            break;
        case 1:
            aWire.AddUnit(CraftedFragment(aInput, lwPseq));
            break;
        case 2:
            aWire.AddTimeOut();
            break;
        case 3:
            aWire.AddFailure(aInput.ConsumeIntegralInRange<int32_t>(0, 40));
            break;
        case 4:
            aWire.AddOddResult(aInput.ConsumeIntegral<uint32_t>());
            break;
        case 5:
        case 6: {
            std::vector<Bytes> lFragments = SenderFragments(aInput, lwPseq);
            Disturb(aInput, lFragments, aWire);
            ++lwPseq;
            break;
        }
        case 7:
        case 8: {
            const uint16_t lwSeq = NextAfSequence(aInput);
            const uint8_t liuType = aInput.ConsumeIntegralInRange<int>(0, 7) == 0 ? aInput.ConsumeIntegral<uint8_t>()
                                                                                  : uint8_t('T');
            Bytes lAf = AfOfType(
                lwSeq, aInput.ConsumeBytes<uint8_t>(aInput.ConsumeIntegralInRange<size_t>(0, 1400)), liuType);
            if (aInput.ConsumeBool() && !lAf.empty())
                lAf[aInput.ConsumeIntegralInRange<size_t>(0, lAf.size() - 1)] ^= 0x55;
            aWire.AddUnit(lAf);
            break;
        }
        }
        if (aInput.ConsumeIntegralInRange<int>(0, 3) == 0)
            lwPseq = uint16_t(lwPseq + aInput.ConsumeIntegralInRange<int>(-20, 20));
    }
}

void ReadPft(PFTLayer& aLayer, ScriptedLayer& aWire)
{
    Packet lcView(0);
    const size_t liLimit = 2 * aWire.Pending() + 8;
    for (size_t i = 0; i < liLimit && aWire.cExhaustedCalls == 0; ++i) {
        uint32_t liuTimeout = 0;
        Outcome liuResult = aLayer.Receive(&lcView, &liuTimeout, 0);
        Check(liuResult == SUCCESSFUL || liuResult == FAILED || liuResult == TIME_OUT);
        Check(aLayer.cReassembler.InFlight() <= PFTReassembler::SLOTS);
        if (liuResult != SUCCESSFUL)
            continue;
        Check(lcView.GetSize() <= PFTLayer::REASSEMBLY_CAPACITY && lcView.GetSize() <= lcView.GetCapacity());
        FuzzTouch(lcView.View().Data(), lcView.GetSize());
    }
}

void ReadAf(AFLayer& aLayer, ScriptedLayer& aWire)
{
    TAGPacket lcTag(0);
    const size_t liLimit = 2 * aWire.Pending() + 8;
    for (size_t i = 0; i < liLimit && aWire.cExhaustedCalls == 0; ++i) {
        uint32_t liuTimeout = 0;
        Outcome liuResult = aLayer.Receive(&lcTag, &liuTimeout, 0);
        Check(liuResult == SUCCESSFUL || liuResult == FAILED || liuResult == TIME_OUT);
        if (liuResult != SUCCESSFUL)
            continue;
        Check(lcTag.GetSize() <= lcTag.GetCapacity());
        FuzzTouch(lcTag.View().Data(), lcTag.GetSize());
        FuzzDeliverUnit(lcTag);
    }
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
    const uint8_t liuConfig = lcInput.ConsumeIntegral<uint8_t>();

    ScriptedLayer lcWire{1472};
    static PFTLayer sPft;
    PFTLayer& lcPft = sPft;
    FuzzResetReceiver(lcPft);
    lcPft.SetLowerLayer(&lcWire);
    lcPft.SetAddressing((liuConfig & 2) ? 1 : 0);
    lcPft.SetMode((liuConfig & 1) ? PFTLayer::PFT_FEC : PFTLayer::PFT_FRAGMENTATION);
    if (!lcPft.IsThisTagRegistered("AF"))
        static_cast<void>(lcPft.RegisterTag("AF"));
    Script(lcInput, lcWire);

    if (liuConfig & 4) {
        ReadPft(lcPft, lcWire);
        return 0;
    }
    AFLayer lcAf;
    lcAf.cCrcFlag = 1;
    lcAf.SetIgnoreSequence((liuConfig & 8) ? 1 : 0);
    lcAf.SetLowerLayer(&lcPft);
    static_cast<void>(lcAf.RegisterTag("T"));
    ReadAf(lcAf, lcWire);
    return 0;
}
