#include "networking/layers/PFTLayerReceiveFixture.h"

using namespace pftreceivetest;

namespace {

TEST_F(PFTLayerReceiveTest, ReedSolomonRebuildsWhatTheParityCovers)
{
    const Bytes af = Af(3, 1000);
    struct Case {
        const char* name;
        std::vector<uint32_t> lost;
        bool rebuilt;
    } cases[] = {
        {"fragment 4 of 11", {4}, true},
        {"fragments 4 and 5 of 11", {4, 5}, true},
        {"fragments 0 and 10 of 11", {0, 10}, true},
        {"three of 11", {2, 5, 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        auto frags = Send(af, PFTLayer::PFT_FEC, 100);
        auto next = Send(Af(4, 1000), PFTLayer::PFT_FEC, 101);
        ASSERT_EQ(frags.size(), 11u);
        // The layout the cases rely on: 11 fragments, RSk 200, RSz 0.
        PFTPacket probe(uint32_t(frags[0].size()));
        EXPECT_EQ(probe.Replace(uint32_t(frags[0].size()), frags[0].data()), SUCCESSFUL);
        ASSERT_EQ(probe.Parse(), SUCCESSFUL);
        ASSERT_EQ(probe.GetRSk(), 200);
        ASSERT_EQ(probe.GetRSz(), 0);

        for (uint32_t j = 0; j < frags.size(); ++j)
            if (std::find(c.lost.begin(), c.lost.end(), j) == c.lost.end())
                lower.AddUnit(frags[j]);
        lower.AddUnits(next);

        Bytes got;
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        if (c.rebuilt) {
            EXPECT_EQ(got, af);
            // Handed up as soon as the parity sufficed: with two lost, as
            // the last fragment came.
            ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        }
        EXPECT_EQ(got, Af(4, 1000));
        EXPECT_EQ(rx->GetStatus(), 0);
    }
}

// E = 1 makes every pair of lost fragments of 11 recoverable. A packet FEC
// could rebuild waits for its missing fragments until one is known lost:
// a later packet begins, or nothing comes within the wait; a whole one
// needs no decode. Either way each packet goes up once, in order, and its
// stragglers are dropped quietly.
TEST_F(PFTLayerReceiveTest, WithFecAPacketIsRebuiltOnceAFragmentIsKnownLost)
{
    const auto a = Send(Af(3, 1000), PFTLayer::PFT_FEC, 3);
    const auto b = Send(Af(4, 1000), PFTLayer::PFT_FEC, 4);
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(b.size(), 11u);
    auto Take = [](const std::vector<Bytes>& aFrom, std::initializer_list<size_t> aIndices) {
        std::vector<Bytes> lOut;
        for (size_t i : aIndices)
            lOut.push_back(aFrom[i]);
        return lOut;
    };
    const std::vector<Bytes> aAll(a.begin(), a.end());
    const std::vector<Bytes> aNine = Take(a, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<Bytes> aLate = Take(a, {9, 10});
    struct Case {
        const char* mName;
        std::vector<std::vector<Bytes>> mFeed;
        // Lower receives when the first packet goes up.
        uint32_t miuCallsToFirst;
        std::vector<Bytes> mExpected;
    } lCases[] = {
        {"whole", {aAll}, 11, {Af(3, 1000)}},
        {"two lost, then quiet", {aNine}, 10, {Af(3, 1000)}},
        {"two lost, then the next packet", {aNine, b}, 10, {Af(3, 1000), Af(4, 1000)}},
        {"two late, after the next packet began", {aNine, Take(b, {0}), aLate, Take(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
         10, {Af(3, 1000), Af(4, 1000)}},
    };
    for (const Case& c : lCases) {
        SCOPED_TRACE(c.mName);
        ScriptedLayer lLower;
        auto lRx = MakeReceiver(lLower);
        for (const auto& lUnits : c.mFeed)
            lLower.AddUnits(lUnits);
        std::vector<Bytes> lGot;
        uint32_t liuCallsToFirst = 0;
        while (true) {
            uint32_t liuTimeout = 100;
            Packet lView;
            if (lRx->Receive(&lView, &liuTimeout, 0) != SUCCESSFUL)
                break;
            lGot.emplace_back(lView.View().Data(), lView.View().Data() + lView.GetSize());
            if (liuCallsToFirst == 0)
                liuCallsToFirst = lLower.cReceiveCalls;
        }
        EXPECT_EQ(lGot, c.mExpected);
        EXPECT_EQ(liuCallsToFirst, c.miuCallsToFirst);
        EXPECT_EQ(lLower.Pending(), 0u);
        const ReceiveCounters counts = lRx->GetCounters();
        EXPECT_EQ(counts.miuDuplicates, 0u);
        EXPECT_EQ(counts.miuGivenUp, 0u);
        EXPECT_EQ(counts.miuFecFailed, 0u);
        EXPECT_EQ(lRx->cReassembler.InFlight(), 0u);
    }
}

// A whole packet needs no decode, but a fragment damaged on the way (its
// header intact) makes the joined bytes fail the AF check: the code then
// corrects what its parity covers, and what it cannot goes up as it came,
// for the AF layer to count.
TEST_F(PFTLayerReceiveTest, WithFecDamageInFragmentsThatArrivedIsCorrected)
{
    const Bytes af = Af(3, 1000);
    struct Case {
        const char* mName;
        std::vector<uint32_t> mDamaged; // fragments whose first payload bytes are flipped
        size_t miuBytes;
        bool mbCorrected;
    } lCases[] = {
        {"one bit", {2}, 1, true},
        {"one bit in each of two fragments", {0, 10}, 1, true},
        {"eight bytes of each of two fragments", {0, 6}, 8, true},
        {"most of three fragments", {1, 2, 3}, 100, false},
    };
    for (const Case& c : lCases) {
        SCOPED_TRACE(c.mName);
        ScriptedLayer lLower{1472};
        auto lRx = MakeReceiver(lLower);
        auto lFrags = Send(af, PFTLayer::PFT_FEC, 100);
        ASSERT_EQ(lFrags.size(), 11u);
        // Image byte q travels in fragment q mod 11: a fragment's first
        // payload bytes lie in the data of successive rows.
        for (uint32_t j : c.mDamaged) {
            PFTPacket lHeader(uint32_t(lFrags[j].size()));
            ASSERT_EQ(lHeader.Replace(uint32_t(lFrags[j].size()), lFrags[j].data()), SUCCESSFUL);
            ASSERT_EQ(lHeader.Parse(), SUCCESSFUL);
            for (size_t i = 0; i < c.miuBytes; ++i)
                lFrags[j][lHeader.GetHeaderSize() + i] ^= 0x10;
        }
        lLower.AddUnits(lFrags);
        Bytes lGot;
        ASSERT_EQ(ReceiveFrom(*lRx, &lGot), SUCCESSFUL);
        EXPECT_EQ(lGot == af, c.mbCorrected);
        EXPECT_EQ(lGot.size(), af.size());
    }
}

} // namespace
