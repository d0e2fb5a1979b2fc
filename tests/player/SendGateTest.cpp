/*
 * Checks the gate in front of a unit sink: while open it passes a unit on and counts it, and once
 * closed it refuses units without reaching the sink or raising the count. The second test keeps
 * one thread inside the sink's Send while another closes the gate, to show that Close returns only
 * after that hand-over has ended.
 */
#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "player/SendGate.h"
#include "support/PlayoutFakes.h"
#include "support/Recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A unit that is a view of its own bytes.
struct UnitView {
    explicit UnitView(const std::vector<uint8_t>& aUnit = MakeMdiUnit(0, 0))
        : mBytes(static_cast<uint32_t>(aUnit.size()))
    {
        EXPECT_EQ(mBytes.Append(static_cast<uint32_t>(aUnit.size()), aUnit.data()), SUCCESSFUL);
        mUnit.ShareFrom(&mBytes);
    }
    // Declared before mUnit, so the bytes are destroyed after the unit that views them.
    Packet mBytes;
    MDIUnit mUnit{0, 0, 0};
};

TEST(SendGateTest, ClosedGateLetsNoUnitThrough)
{
    FakeClock lClock;
    RecordingSink lSink(lClock);
    SendGate lGate(lSink);
    UnitView lView;
    lSink.SetStatusAfter(1, 12);

    EXPECT_TRUE(lGate.Send(&lView.mUnit));
    EXPECT_EQ(lGate.HandedOver(), 1u);
    EXPECT_EQ(lGate.GetSendStatus(), 12) << "the rest goes through to the sink";
    EXPECT_EQ(lGate.GetSentCount(), 1u);
    lGate.Close();
    EXPECT_FALSE(lGate.Send(&lView.mUnit));
    EXPECT_EQ(lSink.cSent.size(), 1u);
    EXPECT_EQ(lGate.HandedOver(), 1u);
    // Stopping still reaches the sink through a closed gate.
    lGate.StopAndDelete();
    EXPECT_EQ(lSink.ciuStopped, 1u);
}

// A sink whose Send holds on until it is let go.
class HeldSink final : public UnitSink {
public:
    bool Send(MDIUnit*) override
    {
        std::unique_lock<std::mutex> lLock(cLock);
        cbInSend = true;
        cChanged.notify_all();
        // The wait gives up cLock, so WaitUntilInSend and LetGo can get in while this call is
        // held. cbLetGo stays set, so a later Send would return at once.
        cChanged.wait(lLock, [this] { return cbLetGo; });
        return true;
    }
    int32_t GetSendStatus() override { return 0; }
    uint64_t GetSentCount() const override { return 0; }
    void StopAndDelete() override {}

    void WaitUntilInSend()
    {
        std::unique_lock<std::mutex> lLock(cLock);
        cChanged.wait(lLock, [this] { return cbInSend; });
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        cbLetGo = true;
        cChanged.notify_all();
    }

private:
    std::mutex cLock;
    std::condition_variable cChanged;
    bool cbInSend = false;
    bool cbLetGo = false;
};

// Close waits for a hand-over in progress, so that an ending by signal
// knows every unit that may still go out.
TEST(SendGateTest, CloseWaitsForTheSendInProgress)
{
    HeldSink lSink;
    SendGate lGate(lSink);
    UnitView lView;
    std::thread lSender([&] { EXPECT_TRUE(lGate.Send(&lView.mUnit)); });
    lSink.WaitUntilInSend();
    std::atomic<bool> lbClosed{false};
    std::thread lCloser([&] {
        lGate.Close();
        lbClosed = true;
    });
    // Gives the closer time to reach Close. A late start of that thread cannot fail the check,
    // since lbClosed is set only after Close has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(lbClosed.load());
    // Must come before the joins: the sender is held in the sink, and the closer waits for the
    // sender.
    lSink.LetGo();
    lCloser.join();
    lSender.join();
    EXPECT_TRUE(lbClosed.load());
    EXPECT_EQ(lGate.HandedOver(), 1u);
    EXPECT_FALSE(lGate.Send(&lView.mUnit));
}

} // namespace
