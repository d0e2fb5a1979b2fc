#include "networking/layers/PFTLayerReceiveFixture.h"

using namespace pftreceivetest;

namespace {

TEST_F(PFTLayerReceiveTest, SingleFragmentPacketsInOrder)
{
    for (uint16_t pseq : {40, 41, 42})
        cLower.AddUnits(Plain(pseq, Af(pseq, 50), 1000));
    for (uint16_t pseq : {40, 41, 42}) {
        Packet out(0);
        uint32_t timeout = 321;
        ASSERT_EQ(cRx->Receive(&out, &timeout, 0), SUCCESSFUL);
        EXPECT_STREQ(out.Protocol().Text(), "AF");
        EXPECT_EQ(Bytes(out.View().Data(), out.View().Data() + out.GetSize()), Af(pseq, 50));
    }
    EXPECT_EQ(cLower.cReceiveCalls, 3u);
    // The time-out goes down as what is left of it, the index as 0.
    for (uint32_t liuSeen : cLower.cTimeoutsSeen) {
        EXPECT_LE(liuSeen, 321u);
        EXPECT_GT(liuSeen, 0u);
    }
    EXPECT_EQ(cLower.cIndexesSeen, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(Receive(), TIME_OUT);
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

// Whatever the order of a packet's fragments, it is whole after the last.
TEST_F(PFTLayerReceiveTest, FragmentsInAnyOrderMakeThePacket)
{
    const Bytes af = Af(1, 500);
    const auto frags = Plain(7, af, 100);  // 5 fragments
    std::vector<uint32_t> order = {0, 1, 2, 3, 4};
    int cases = 0;
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        for (uint32_t j : order)
            lower.AddUnit(frags[j]);
        Bytes got;
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        EXPECT_EQ(got, af);
        EXPECT_EQ(lower.Pending(), 0u);
        EXPECT_EQ(rx->cReassembler.InFlight(), 0u);
        ++cases;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(cases, 120);
}

// A lost fragment costs its own packet and no other, whatever it was.
TEST_F(PFTLayerReceiveTest, LostFragmentCostsOnlyItsPacket)
{
    struct Case {
        const char* name;
        uint32_t lost;
    } cases[] = {{"first", 0}, {"middle", 7}, {"last", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        const auto a = Plain(5, Af(5, 1500), 100); // 15 fragments
        const auto b = Plain(6, Af(6, 1500), 100);
        const auto d = Plain(7, Af(7, 40), 100);
        for (uint32_t j = 0; j < a.size(); ++j)
            if (j != c.lost)
                lower.AddUnit(a[j]);
        lower.AddUnits(b);
        lower.AddUnits(d);
        Bytes got;
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        EXPECT_EQ(got, Af(6, 1500));
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        EXPECT_EQ(got, Af(7, 40));
        EXPECT_EQ(rx->cReassembler.InFlight(), 1u);
        EXPECT_EQ(rx->GetStatus(), 0);
        // The broken packet is given up once it is too old; nothing else.
        sNowMs += PFTReassembler::PACKET_TIMEOUT_MS - 1;
        EXPECT_EQ(ReceiveFrom(*rx, nullptr), TIME_OUT);
        EXPECT_EQ(rx->cReassembler.InFlight(), 1u);
        sNowMs += 1;
        EXPECT_EQ(ReceiveFrom(*rx, nullptr), TIME_OUT);
        EXPECT_EQ(rx->cReassembler.InFlight(), 0u);
        const ReceiveCounters counts = rx->GetCounters();
        EXPECT_EQ(counts.miuGivenUp, 1u);
        EXPECT_EQ(counts.miuDuplicates, 0u);
    }
}

TEST_F(PFTLayerReceiveTest, RepeatedFragmentsAreCountedAndDropped)
{
    const auto a = Plain(9, Af(9), 100);
    // Twice while the packet is in flight, and again after it went up.
    cLower.AddUnits({a[0], a[0], a[1], a[1], a[2], a[0], a[2]});
    const std::vector<Bytes> got = ReceiveAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Af(9));
    EXPECT_EQ(cRx->GetCounters().miuDuplicates, 4u);
}

TEST_F(PFTLayerReceiveTest, SequenceNumberWrapsFrom65535ToZero)
{
    const auto fz = Plain(65534, Af(3), 100);
    const auto fa = Plain(65535, Af(1), 100);
    const auto fb = Plain(0, Af(2), 100);
    cLower.AddUnits(fz);
    cLower.AddUnits({fb[0], fb[1], fa[0], fa[1], fa[2], fb[2]});
    const std::vector<Bytes> got = ReceiveAll();
    EXPECT_EQ(got, (std::vector<Bytes>{Af(3), Af(1), Af(2)}));
    EXPECT_EQ(cRx->GetCounters().miuGivenUp, 0u);
}

} // namespace
