#include "networking/layers/PFTLayerReceiveFixture.h"

using namespace pftreceivetest;

namespace {

TEST_F(PFTLayerReceiveTest, ARecordingThatLoopsLosesNoPacket)
{
    // Six single-fragment packets, then the first three again, as a short
    // recording played in a loop delivers them.
    std::vector<Bytes> lPackets;
    for (uint16_t pseq = 0; pseq < 6; ++pseq)
        lPackets.push_back(Af(pseq, 40 + pseq * 300));
    auto Feed = [&](ScriptedLayer& aLower) {
        for (int pass = 0; pass < 2; ++pass)
            for (uint16_t pseq = 0; pseq < (pass == 0 ? 6 : 3); ++pseq)
                aLower.AddUnits(Plain(pseq, lPackets[pseq], 100));
    };

    // A recording: the stream starts again and nothing is lost.
    cRx->SetSequentialSource(true);
    Feed(cLower);
    for (int pass = 0; pass < 2; ++pass)
        for (uint16_t pseq = 0; pseq < (pass == 0 ? 6 : 3); ++pseq) {
            Bytes got;
            ASSERT_EQ(Receive(&got), SUCCESSFUL) << pass << "/" << pseq;
            EXPECT_EQ(got, lPackets[pseq]);
        }

    // A network stream: the repeats are repeats, dropped and counted.
    ScriptedLayer lower{1472};
    auto rx = MakeReceiver(lower);
    Feed(lower);
    for (uint16_t pseq = 0; pseq < 6; ++pseq)
        ASSERT_EQ(ReceiveFrom(*rx, nullptr), SUCCESSFUL);
    EXPECT_EQ(ReceiveFrom(*rx, nullptr), TIME_OUT);
    EXPECT_GT(rx->GetCounters().miuDuplicates, 0u);
}

TEST_F(PFTLayerReceiveTest, InARecordingAPacketCutShortIsGivenUpWhenTheNextBegins)
{
    cRx->SetSequentialSource(true);
    const auto a = Plain(1, Af(1), 100);
    const auto b = Plain(2, Af(2), 100);
    cLower.AddUnits({a[0], a[1], b[0], b[1], b[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, Af(2));
    EXPECT_EQ(cRx->GetCounters().miuGivenUp, 1u);
    EXPECT_EQ(cRx->cReassembler.InFlight(), 0u);
}

// A source that never waits (a looping recording of fragments that never
// make a packet) ends a call after a bound of units that took nothing
// forward; what is in flight survives it.
TEST_F(PFTLayerReceiveTest, ASourceThatNeverWaitsEndsTheCallAfterIdleUnits)
{
    const auto a = Plain(3, Af(3), 100);
    cLower.AddUnit(a[0]);
    for (uint32_t n = 0; n < 2 * PFTLayer::MAX_IDLE_UNITS; ++n)
        cLower.AddUnit({'P', 'F', 1, 2, 3});
    cLower.AddUnits({a[1], a[2]});
    EXPECT_EQ(Receive(nullptr, 0), TIME_OUT);
    EXPECT_EQ(cLower.cReceiveCalls, PFTLayer::MAX_IDLE_UNITS + 1);
    EXPECT_EQ(Receive(nullptr, 0), TIME_OUT);
    Bytes got;
    ASSERT_EQ(Receive(&got, 0), SUCCESSFUL);
    EXPECT_EQ(got, Af(3));
}

} // namespace
