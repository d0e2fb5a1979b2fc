#include "networking/layers/PFTLayerReceiveFixture.h"

using namespace pftreceivetest;

namespace {

// A time-out or a failure below ends the call, not the packets in flight.
TEST_F(PFTLayerReceiveTest, TimeOutsAndFailuresKeepWhatCame)
{
    const Bytes af = Af(1);
    auto frags = Plain(1, af, 100);
    cLower.AddTimeOut();
    EXPECT_EQ(Receive(), TIME_OUT);
    cLower.AddUnit(frags[0]);
    cLower.AddTimeOut();
    EXPECT_EQ(Receive(), TIME_OUT);
    cLower.AddUnit(frags[1]);
    cLower.AddFailure(RECEIVE_FAILED);
    EXPECT_EQ(Receive(), FAILED);
    EXPECT_EQ(cRx->GetStatus(), RECEIVE_FAILED);
    EXPECT_EQ(cLower.GetStatus(), 0);
    cLower.AddUnit(frags[2]);
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
    EXPECT_EQ(cRx->GetCounters().miuGivenUp, 0u);
}

// A lower layer that answers SUCCESSFUL without a unit (breaking its
// contract) gets nothing read from what an earlier one handed out.
TEST_F(PFTLayerReceiveTest, AnAnswerWithoutAUnitReadsNothingStale)
{
    {
        ScriptedLayer first{1472};
        cRx->SetLowerLayer(&first);
        first.AddUnit(Plain(1, Af(1), 100)[0]);
        EXPECT_EQ(Receive(), TIME_OUT);
    }
    ScriptedLayer second{1472};
    cRx->SetLowerLayer(&second);
    second.AddOddResult(static_cast<uint32_t>(SUCCESSFUL));
    second.AddUnits(Plain(2, Af(2), 1000));
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, Af(2));
    EXPECT_EQ(cRx->GetCounters().miuNotDcp, 1u);
}

// A source that never waits and never runs out: every unit is a fragment
// of a packet no one will finish, each of another Pseq.
class EndlessFragments : public Layer {
public:
    EndlessFragments()
    {
        cMaxPacketSize = 1472;
        EXPECT_EQ(RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(RegisterTag("PF"), SUCCESSFUL);
    }
    Outcome Send(Packet*) override { return FAILED; }
    Outcome Receive(Packet* apPacket, uint32_t*, uint32_t) override
    {
        const Bytes lBytes = pfttest::Fragment({cwPseq++, 1, 2}, Bytes(64, 1));
        cUnit = std::make_unique<Packet>(uint32_t(lBytes.size()));
        EXPECT_EQ(cUnit->Append(uint32_t(lBytes.size()), lBytes.data()), SUCCESSFUL);
        cUnit->SetProtocol("PF");
        apPacket->ShareFrom(cUnit.get());
        ++ciuCalls;
        return SUCCESSFUL;
    }
    std::atomic<uint64_t> ciuCalls{0};

private:
    uint16_t cwPseq = 0;
    std::unique_ptr<Packet> cUnit;
};

// However long a call would go on, a task asked to stop leaves it at once.
TEST_F(PFTLayerReceiveTest, AStopEndsAReceiveThatWouldNotEnd)
{
    EndlessFragments lower;
    PFTLayer rx;
    rx.SetLowerLayer(&lower);
    rx.SetMode(PFTLayer::PFT_FRAGMENTATION);
    EXPECT_EQ(rx.RegisterTag("AF"), SUCCESSFUL);
    Packet view(0);
    StepTask task([&] {
        uint32_t timeout = 0; // no limit
        return rx.Receive(&view, &timeout, 0);
    });
    ASSERT_TRUE(task.successful());
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE([&] {
        for (int n = 0; n < 5000 && lower.ciuCalls < 1000; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return lower.ciuCalls >= 1000;
    }());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_EQ(task.cSteps.load(), 1);
    EXPECT_EQ(task.cLastResult.load(), TIME_OUT);
    const uint64_t calls = lower.ciuCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lower.ciuCalls.load(), calls);
    task.destroy();
}

} // namespace
