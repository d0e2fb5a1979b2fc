#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

// ------------------------------------------------------------------ stop

// Stop parks the task wherever it waits (socket receive, queue take, file
// pause), well before that wait would end, and the stack can be freed.
TEST_F(DCPInterfaceTest, StopParksABlockedTaskAtOnce)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(30)));
    enum Blocked { SOCKET_RECEIVE, QUEUE_TAKE, FILE_PAUSE };
    for (Blocked lCase : {SOCKET_RECEIVE, QUEUE_TAKE, FILE_PAUSE}) {
        SCOPED_TRACE(lCase);
        auto lInterface = std::make_unique<DRMNetworkInterface>(lCase == QUEUE_TAKE ? 1 : 0, 6000);
        if (lCase == SOCKET_RECEIVE) {
            ASSERT_GT(OpenReceiverOnLoopback(*lInterface, "dcp.udp.pft"), 0);
        } else if (lCase == QUEUE_TAKE) {
            ASSERT_EQ(lInterface->Open(Address("dcp.udp.pft", NextPort()).c_str()), SUCCESSFUL);
        } else {
            ASSERT_EQ(lInterface->Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
        }
        ASSERT_EQ(lInterface->EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        ASSERT_EQ(lInterface->Start(), SUCCESSFUL);
        if (lCase == FILE_PAUSE) {
            ASSERT_TRUE(WaitFor([&] { return lInterface->GetPendingCount(0) >= 9; }, 5000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // into its wait
        const auto lStart = Clock::now();
        lInterface->Stop();
        EXPECT_LT(MsSince(lStart), 1000); // the waits are 6000 ms, forever and 1600 ms
        EXPECT_EQ(lInterface->cState, 0u);
        EXPECT_EQ(lInterface->cLowerLayer, nullptr);
        const uint32_t lPending = lInterface->GetPendingCount(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(lInterface->GetPendingCount(0), lPending); // parked: no further step
        const std::string lOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lOutput.find("Error"), std::string::npos) << lOutput;
        EXPECT_EQ(lOutput.find("TIME_OUT"), std::string::npos) << lOutput;
        lInterface.reset();
    }
    EXPECT_EQ(Trace(), "");
}

// After Stop the interface can be opened and started again; the parked task
// goes on with the new stack.
TEST_F(DCPInterfaceTest, StopThenOpenAndStartAgain)
{
    const auto lFirst = MakeMdiUnits(3, 0, 0);
    const auto lSecond = MakeMdiUnits(3, 0, 50);
    ASSERT_TRUE(WriteRecording("first.mdi", lFirst));
    ASSERT_TRUE(WriteRecording("second.mdi", lSecond));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:first.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lIn), lFirst[0]);
    lPlayer.Stop();
    lPlayer.FlushMDI();

    ASSERT_EQ(lPlayer.Open("dcp.file.pft:second.mdi:0:0"), SUCCESSFUL);
    // Already enabled: the registration lasts.
    EXPECT_EQ(lPlayer.cMDIEnabled, 1);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    // The parked task took nothing more from the old stack: the queue,
    // flushed, fills from the new file alone.
    for (const Bytes& lUnit : lSecond) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
    }
    lPlayer.Stop();
    EXPECT_EQ(Trace(), "");
}

TEST_F(DCPInterfaceTest, DestroyingARunningInterfaceStopsItFirst)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(5)));
    for (int i = 0; i < 3; ++i) {
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
    }
    EXPECT_EQ(Trace(), "");
}

// With the task table full an interface is still made, but without a task:
// construction traces only the semaphore it could not get either, and the
// interface refuses to open with the table named, so it is never started
// without a loop to run its queue (Start then answers 0 and traces nothing).
TEST_F(DCPInterfaceTest, TaskThatCannotBeMadeKeepsTheInterfaceClosed)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    const uint32_t liuNumber = DCPInterface::sinDCPInterface.load();
    std::vector<std::unique_ptr<DCPInterface>> lInterfaces;
    do {
        lInterfaces.push_back(std::make_unique<DCPInterface>(0));
    } while (lInterfaces.back()->GetTask().successful() && lInterfaces.size() < 200);
    DCPInterface& lLast = *lInterfaces.back();
    ASSERT_FALSE(lLast.GetTask().successful()) << "the task table never filled";
    EXPECT_EQ(CountOf(Trace(), "rtemsTask::successful()"), 0u) << Trace();

    EXPECT_EQ(lLast.Open("dcp.file.pft:rec.mdi:0:0"), FAILED);
    EXPECT_EQ(lLast.GetStatus(), TASK_TABLE_FULL);
    EXPECT_EQ(lLast.cStack, nullptr);
    EXPECT_EQ(lLast.Start(), FAILED);
    EXPECT_EQ(lLast.cState, 0u);
    EXPECT_EQ(CountOf(Trace(), "rtemsTask::successful()"), 0u) << Trace();
    lLast.Stop();
    EXPECT_EQ(lLast.cState, 0u);
    // An interface made before the table filled still works.
    ASSERT_EQ(lInterfaces.front()->Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    lInterfaces.front()->Stop();
    lInterfaces.clear();
    DCPInterface::sinDCPInterface = liuNumber; // later names stay digits
}

} // namespace
