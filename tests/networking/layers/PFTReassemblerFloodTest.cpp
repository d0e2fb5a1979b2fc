#include "networking/layers/PFTLayer.h"
#include "networking/layers/PFTReassembler.h"

#include "networking/wire/PFTPacket.h"
#include "networking/wire/StatusCodes.h"
#include "support/FaultyWire.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using pfttest::Bytes;

// A valid stream in a flood of forged fragments (correct headers whose
// fields fit together, of Pseqs never sent), on a clock of its own: 100000
// forged fragments a second, one packet every 400 ms spread over 200 ms as
// the player sends them. Forged fragments must never cost a packet of the
// stream its place, and a receiver that meets the stream under the flood
// must find it.
namespace {

constexpr uint32_t kPackets = 20;
constexpr uint32_t kForgedPerMs = 100;

// The fragments a sending layer makes of one AF packet.
std::vector<Bytes> Fragments(const Bytes& aAf, bool abFec, uint16_t awPseq)
{
    pfttest::SleepRecorder lNoPauses;
    ScriptedLayer lWire{1472};
    PFTLayer lTx;
    lTx.SetClock(lNoPauses);
    lTx.SetLowerLayer(&lWire);
    lTx.SetMode(abFec ? PFTLayer::PFT_FEC : PFTLayer::PFT_FRAGMENTATION);
    lTx.SetSupportedErrors(1);
    EXPECT_EQ(lTx.RegisterTag("AF"), SUCCESSFUL);
    lTx.cFragmenter.cwPSEQ = awPseq;
    Packet lUnit(uint32_t(aAf.size()));
    EXPECT_EQ(lUnit.Append(uint32_t(aAf.size()), aAf.data()), SUCCESSFUL);
    lUnit.SetProtocol("AF");
    EXPECT_EQ(lTx.Send(&lUnit), SUCCESSFUL);
    std::vector<Bytes> lOut;
    for (auto& lSent : lWire.cSent)
        lOut.push_back(lSent.mBytes);
    return lOut;
}

class Receiver {
public:
    Receiver() : cOut(PFTReassembler::IMAGE_CAPACITY) {}

    // One datagram at aiuNowMs, as the layer's receive loop takes it.
    void Take(const Bytes& aDatagram, uint64_t aiuNowMs)
    {
        cReassembler.Expire(aiuNowMs);
        Collect(cReassembler.TakeDue(aiuNowMs, cOut, false));
        PFTPacket lFragment(uint32_t(aDatagram.size()));
        ASSERT_EQ(lFragment.Append(uint32_t(aDatagram.size()), aDatagram.data()), SUCCESSFUL);
        if (lFragment.Parse() != SUCCESSFUL)
            return;
        Collect(cReassembler.Add(lFragment, aiuNowMs, cOut));
    }

    std::vector<Bytes> mDelivered;

private:
    void Collect(PFTReassembler::Result aeResult)
    {
        if (aeResult == PFTReassembler::Result::READY)
            mDelivered.emplace_back(cOut.View().Data(), cOut.View().Data() + cOut.GetSize());
    }

    PFTReassembler cReassembler;
    Packet cOut;
};

} // namespace

TEST(PFTReassemblerFloodTest, ForgedFragmentsNeverCostTheStreamItsPackets)
{
    std::mt19937 lRandom(20240);
    std::vector<Bytes> lForged;
    for (int i = 0; i < 65536; ++i)
        lForged.push_back(faulttest::MakeJunk(faulttest::Junk::FORGED_FRAGMENT, lRandom));
    const struct {
        const char* mName;
        bool mbFec;
        uint32_t miuFloodFromPacket; // the flood begins before this packet
        uint32_t miuMayLose;         // packets at the start the receiver may not find
    } kCases[] = {
        {"flood joins a known stream", false, 2, 0},
        {"flood joins a known stream, FEC", true, 2, 0},
        // Nothing tells the first packet's first fragment from the forged
        // ones until its next fragment comes, which finds it set aside.
        {"stream begins in the flood", false, 0, 0},
        {"stream begins in the flood, FEC", true, 0, 0},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::vector<Bytes> lSent;
        std::vector<std::vector<Bytes>> lFragments;
        for (uint32_t i = 0; i < kPackets; ++i) {
            lSent.push_back(pfttest::AfPacketOfSize(2200, uint16_t(i), i));
            lFragments.push_back(Fragments(lSent.back(), lCase.mbFec, uint16_t(40000 + i)));
            ASSERT_GE(lFragments.back().size(), 2u);
        }
        Receiver lReceiver;
        size_t liuNextForged = 0;
        const uint64_t liuStart = 1000000;
        const uint64_t liuEnd = liuStart + kPackets * 400 + 1000;
        for (uint64_t liuMs = liuStart; liuMs < liuEnd; ++liuMs) {
            const uint64_t liuAt = liuMs - liuStart;
            const uint32_t liuPacket = uint32_t(liuAt / 400);
            if (liuPacket < kPackets) {
                // The fragments of a packet spread evenly over 200 ms.
                const std::vector<Bytes>& lPacket = lFragments[liuPacket];
                const uint64_t liuStep = 200 / lPacket.size();
                const uint64_t liuInto = liuAt % 400;
                if (liuInto % liuStep == 0 && liuInto / liuStep < lPacket.size())
                    lReceiver.Take(lPacket[liuInto / liuStep], liuMs);
            }
            if (liuPacket >= lCase.miuFloodFromPacket && liuPacket < kPackets) {
                for (uint32_t n = 0; n < kForgedPerMs; ++n)
                    lReceiver.Take(lForged[liuNextForged++ % lForged.size()], liuMs);
            }
        }
        // What came up that is the stream's, in order, each once.
        std::vector<Bytes> lOfTheStream;
        for (const Bytes& lPacket : lReceiver.mDelivered)
            if (std::find(lSent.begin(), lSent.end(), lPacket) != lSent.end())
                lOfTheStream.push_back(lPacket);
        ASSERT_GE(lOfTheStream.size(), kPackets - lCase.miuMayLose);
        const std::vector<Bytes> lExpected(lSent.end() - long(lOfTheStream.size()), lSent.end());
        EXPECT_TRUE(lOfTheStream == lExpected) << "lost or reordered packets after the first";
    }
}

// The smallest case: one packet, its first fragment pushed out of the table
// by thousands of forged single fragments before its second comes.
TEST(PFTReassemblerFloodTest, FirstFragmentPushedOutByForgedOnesStillMakesItsPacket)
{
    std::mt19937 lRandom(7);
    std::vector<Bytes> lForged;
    while (lForged.size() < 5000) {
        Bytes lJunk = faulttest::MakeJunk(faulttest::Junk::FORGED_FRAGMENT, lRandom);
        lForged.push_back(lJunk);
    }
    for (bool lbFec : {false, true}) {
        SCOPED_TRACE(lbFec ? "FEC" : "no FEC");
        const Bytes lSent = pfttest::AfPacketOfSize(2200, 5, 5);
        const std::vector<Bytes> lFragments = Fragments(lSent, lbFec, 777);
        ASSERT_GE(lFragments.size(), 2u);
        Receiver lReceiver;
        uint64_t liuMs = 5000;
        size_t liuForged = 0;
        for (const Bytes& lFragment : lFragments) {
            lReceiver.Take(lFragment, liuMs);
            // 100 ms of forged fragments at 50 a millisecond between two
            // fragments (the sender's pause for a packet of two).
            for (int n = 0; n < 5000 / int(lFragments.size()); ++n) {
                lReceiver.Take(lForged[liuForged++ % lForged.size()], liuMs);
                if (n % 50 == 49)
                    ++liuMs;
            }
        }
        const size_t liuCopies = size_t(std::count(lReceiver.mDelivered.begin(), lReceiver.mDelivered.end(), lSent));
        EXPECT_EQ(liuCopies, 1u);
    }
}
