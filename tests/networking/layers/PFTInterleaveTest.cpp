#include "networking/layers/PFTLayer.h"

#include "networking/wire/PFTPacket.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using pfttest::Bytes;

namespace {

// (Pseq, Findex) of one fragment on the wire.
using Slot = std::pair<uint16_t, uint32_t>;

class PFTInterleaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cTx.SetClock(cSleeps);
        cTx.SetLowerLayer(&cLower);
        cTx.SetMode(PFTLayer::PFT_FRAGMENTATION);
        ASSERT_EQ(cTx.RegisterTag("AF"), SUCCESSFUL);
    }

    void Send(const Bytes& aAf)
    {
        Packet lUnit(uint32_t(aAf.size()));
        ASSERT_EQ(lUnit.Append(uint32_t(aAf.size()), aAf.data()), SUCCESSFUL);
        lUnit.cProtocol = "AF";
        ASSERT_EQ(cTx.Send(&lUnit), SUCCESSFUL);
    }

    // The fragments sent since the last call.
    std::vector<Slot> Taken()
    {
        std::vector<Slot> lSlots;
        for (size_t i = ciuSeen; i < cLower.cSent.size(); ++i) {
            const Bytes& lBytes = cLower.cSent[i].mBytes;
            PFTPacket lFragment(uint32_t(lBytes.size()));
            EXPECT_EQ(lFragment.Replace(uint32_t(lBytes.size()), lBytes.data()), SUCCESSFUL);
            EXPECT_EQ(lFragment.Parse(), SUCCESSFUL);
            lSlots.emplace_back(lFragment.GetPseq(), lFragment.GetFindex());
        }
        ciuSeen = cLower.cSent.size();
        return lSlots;
    }

    TempDir cDir;
    ScriptedLayer cLower{1472};
    pfttest::SleepRecorder cSleeps;
    PFTLayer cTx;
    size_t ciuSeen = 0;
};

// Each send puts out the fragments due then, round robin over the packets
// held, oldest first, each packet's last one K-1 sends after its own; the
// flush sends what is left at once. 3000 bytes make three fragments (1458,
// 1458, 84) under a 1472-byte datagram.
TEST_F(PFTInterleaveTest, FragmentsOfSuccessivePacketsLeaveInterleaved)
{
    struct Case {
        uint32_t miuDepth;
        std::vector<std::vector<Slot>> mTurns; // per send of four, then the flush
        std::vector<std::vector<uint32_t>> mPauses;
    } kCases[] = {
        {2,
         {{{0, 0}},
          {{0, 1}, {1, 0}, {0, 2}},
          {{1, 1}, {2, 0}, {1, 2}},
          {{2, 1}, {3, 0}, {2, 2}},
          {{3, 1}, {3, 2}}},
         {{}, {66, 66}, {66, 66}, {66, 66}, {}}},
        {3,
         {{{0, 0}},
          {{0, 1}, {1, 0}},
          {{0, 2}, {1, 1}, {2, 0}},
          {{1, 2}, {2, 1}, {3, 0}},
          {{2, 2}, {3, 1}, {3, 2}}},
         {{}, {100}, {66, 66}, {66, 66}, {}}},
        // Deeper than a packet has fragments: its last one still goes out
        // three turns late, and the first turn sends nothing.
        {4,
         {{},
          {{0, 0}},
          {{0, 1}, {1, 0}},
          {{0, 2}, {1, 1}, {2, 0}},
          {{1, 2}, {2, 1}, {3, 0}, {2, 2}, {3, 1}, {3, 2}}},
         {{}, {}, {100}, {66, 66}, {}}},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE("depth " + std::to_string(lCase.miuDepth));
        cLower.Clear();
        ciuSeen = 0;
        static_cast<void>(cSleeps.Take());
        cTx.SetInterleave(lCase.miuDepth);
        cTx.cFragmenter.cwPSEQ = 0;
        for (size_t n = 0; n < 5; ++n) {
            SCOPED_TRACE("turn " + std::to_string(n));
            if (n < 4) {
                Send(pfttest::AfPacketOfSize(3000, uint16_t(n), uint32_t(n)));
            } else {
                ASSERT_EQ(cTx.Flush(), SUCCESSFUL);
            }
            EXPECT_EQ(Taken(), lCase.mTurns[n]);
            EXPECT_EQ(cSleeps.Take(), lCase.mPauses[n]);
        }
        // Nothing is held after the flush, and a second one sends nothing.
        ASSERT_EQ(cTx.Flush(), SUCCESSFUL);
        EXPECT_TRUE(Taken().empty());
    }
}

// Interleaving changes the order and the time of the fragments, never their
// bytes: each fragment is the one depth 1 sends for that packet. And the
// receiving layer joins the interleaved fragments back into the packets, in
// their order.
TEST_F(PFTInterleaveTest, InterleavedFragmentsAreThoseOfDepthOneAndJoinBack)
{
    const std::vector<size_t> kSizes = {3000, 500, 4400, 1458, 2917, 3000, 12, 6000};
    std::vector<Bytes> lPackets;
    for (size_t n = 0; n < kSizes.size(); ++n)
        lPackets.push_back(pfttest::AfPacketOfSize(kSizes[n], uint16_t(n), uint32_t(n * 7 + 1)));

    for (uint32_t liuMode : {uint32_t(PFTLayer::PFT_FRAGMENTATION), uint32_t(PFTLayer::PFT_FEC)}) {
        SCOPED_TRACE("mode " + std::to_string(liuMode));
        cTx.SetMode(liuMode);
        cTx.SetInterleave(1);
        cTx.cFragmenter.cwPSEQ = 0;
        cLower.Clear();
        for (const Bytes& lAf : lPackets)
            Send(lAf);
        std::vector<Bytes> lPlain;
        for (const auto& lSent : cLower.cSent)
            lPlain.push_back(lSent.mBytes);

        cTx.SetInterleave(3);
        cTx.cFragmenter.cwPSEQ = 0;
        cLower.Clear();
        for (const Bytes& lAf : lPackets)
            Send(lAf);
        ASSERT_EQ(cTx.Flush(), SUCCESSFUL);
        std::vector<Bytes> lMixed;
        for (const auto& lSent : cLower.cSent)
            lMixed.push_back(lSent.mBytes);

        ASSERT_EQ(lMixed.size(), lPlain.size());
        EXPECT_NE(lMixed, lPlain);
        std::vector<Bytes> lSortedMixed = lMixed;
        std::vector<Bytes> lSortedPlain = lPlain;
        std::sort(lSortedMixed.begin(), lSortedMixed.end());
        std::sort(lSortedPlain.begin(), lSortedPlain.end());
        EXPECT_EQ(lSortedMixed, lSortedPlain);

        ScriptedLayer lWire;
        lWire.AddUnits(lMixed);
        PFTLayer lRx;
        pfttest::SleepRecorder lRxClock;
        lRx.SetClock(lRxClock);
        lRx.SetLowerLayer(&lWire);
        lRx.SetMode(liuMode);
        ASSERT_EQ(lRx.RegisterTag("AF"), SUCCESSFUL);
        std::vector<Bytes> lJoined;
        for (size_t n = 0; n < lPackets.size(); ++n) {
            SCOPED_TRACE("packet " + std::to_string(n));
            Packet lOut(0);
            uint32_t liuTimeout = 0;
            ASSERT_EQ(lRx.Receive(&lOut, &liuTimeout, 0), SUCCESSFUL);
            lJoined.emplace_back(lOut.cBuffer, lOut.cBuffer + lOut.GetSize());
        }
        // FEC may rebuild a short packet before the last fragments of a
        // longer one ahead of it have come (the AF layer above puts them
        // back in sequence order); without FEC each packet is whole only
        // with its last fragment, and those go out in order.
        if (liuMode == PFTLayer::PFT_FEC) {
            std::sort(lJoined.begin(), lJoined.end());
            std::vector<Bytes> lSorted = lPackets;
            std::sort(lSorted.begin(), lSorted.end());
            EXPECT_EQ(lJoined, lSorted);
        } else {
            EXPECT_EQ(lJoined, lPackets);
        }
    }
}

} // namespace
