#include "networking/interface/DCPInterfaceFixture.h"

#include "rtos/SemaphoreDirectives.h"
#include "rtos/TaskDirectives.h"

#include <vector>

using namespace dcpinterfacetest;

namespace {

// --------------------------------------------------------------- status

TEST_F(DCPInterfaceTest, FailuresInTheSendingStackReachTheInterfaceStatus)
{
    // The record limit ends the file: the file layer's code climbs through
    // PFT and AF to the interface.
    {
        DRMNetworkInterface lRecorder(1, 0);
        ASSERT_EQ(lRecorder.Open("dcp.file.pft:limit.mdi:3:0"), SUCCESSFUL);
        ASSERT_EQ(lRecorder.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lRecorder.Start(), SUCCESSFUL);
        for (const Bytes& lUnit : MakeMdiUnits(5)) {
            OutPacket lOut(lUnit);
            EXPECT_EQ(lRecorder.Send(&lOut.packet), SUCCESSFUL);
        }
        int32_t liStatus = 0;
        EXPECT_TRUE(WaitFor([&] { return (liStatus = lRecorder.GetStatus()) != 0; }, 10000));
        EXPECT_EQ(liStatus, END_OF_FILE);
        EXPECT_EQ(lRecorder.cStack->cAFLayer->cStatus.load(), 0); // taken from below, read once
        lRecorder.Stop();
    }

    DRMNetworkInterface lReceiver(0, 6000);
    const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp");
    ASSERT_GT(lPort, 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open(Address("dcp.udp", lPort).c_str()), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lSender.Start(), SUCCESSFUL);

    // Too large for the unfragmented stack: the interface notes it, passes
    // the packet on, and the AF layer's refusal is the code that stays.
    {
        OutPacket lOut(MakeMdiUnit(1, 0, {}, 1, 2000));
        ASSERT_GT(lOut.packet.GetSize(), lSender.cMaxPacketSize);
        EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        int32_t liStatus = 0;
        EXPECT_TRUE(WaitFor([&] { return (liStatus = lSender.GetStatus()) != 0; }, 5000));
        EXPECT_EQ(liStatus, PACKET_TOO_LARGE);
    }
    // A protocol the interface does not carry is noted and still sent; the
    // receiver drops it with its message.
    {
        testing::internal::CaptureStdout();
        OutPacket lOut(MakeTagPacket("DSDI", 1), "DSDI");
        EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        int32_t liStatus = 0;
        EXPECT_TRUE(WaitFor([&] { return (liStatus = lSender.GetStatus()) != 0; }, 5000));
        EXPECT_EQ(liStatus, TAG_NOT_REGISTERED);
        // A unit after it still arrives, so the dropped one was handled.
        const Bytes lUnit = MakeMdiUnit(2, 0);
        OutPacket lNext(lUnit);
        EXPECT_EQ(lSender.Send(&lNext.packet), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
        const std::string lOutput = testing::internal::GetCapturedStdout();
        EXPECT_NE(lOutput.find("DCPInterface::body IsThisTagRegistered == false\n"), std::string::npos) << lOutput;
    }
    lSender.Stop();
    lReceiver.Stop();
}

TEST_F(DCPInterfaceTest, SendOnAFullQueueDropsTheCopyAndTracesIt)
{
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open("dcp.file.pft:out.mdi:100:0"), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    // Not started: nothing takes from the queue.
    for (uint32_t i = 0; i < DCPInterface::FIFO_CAPACITY; ++i) {
        OutPacket lOut(MakeMdiUnit(i, 0));
        EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    }
    EXPECT_EQ(Trace(), "");
    OutPacket lOut(MakeMdiUnit(99, 0));
    EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    EXPECT_EQ(lSender.cSendFifo->GetCount(), DCPInterface::FIFO_CAPACITY);
    EXPECT_NE(Trace().find("Assertion (liuResult == SUCCESSFUL) in file \"DCPInterface.cpp\""), std::string::npos)
        << Trace();
    EXPECT_EQ(lSender.GetStatus(), 0);
}

// Takes every free entry of the process's table of semaphores, or of
// tasks, and gives back all but the room asked for on Leave.
class TableFiller {
public:
    explicit TableFiller(bool abTasks) : cbTasks(abTasks)
    {
        for (rtems_id lId = 0;;) {
            const rtems_status_code liStatus = cbTasks ? rtems_task_create(0x46494c4c, 1, 0, 0, 0, &lId)
                                                       : rtems_semaphore_create(0x46494c4c, 0, 0, 0, &lId);
            if (liStatus != RTEMS_SUCCESSFUL) {
                break;
            }
            cIds.push_back(lId);
        }
    }
    ~TableFiller() { Empty(); }
    void Leave(size_t aiuRoom)
    {
        for (; aiuRoom > 0 && !cIds.empty(); --aiuRoom) {
            Free();
        }
    }
    void Empty()
    {
        while (!cIds.empty()) {
            Free();
        }
    }

private:
    void Free()
    {
        static_cast<void>(cbTasks ? rtems_task_delete(cIds.back()) : rtems_semaphore_delete(cIds.back()));
        cIds.pop_back();
    }
    bool cbTasks;
    std::vector<rtems_id> cIds;
};

// An interface whose task or semaphores find the process's tables full
// refuses to open, or to register its protocol, with the table named; it
// never queues through a semaphore it does not hold, so a pair of
// interfaces made before goes on carrying units.
TEST_F(DCPInterfaceTest, AnInterfaceThatFindsATableFullRefusesToOpenOrRegister)
{
    DRMNetworkInterface lReceiver(0, 6000);
    const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp");
    ASSERT_GT(lPort, 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open(Address("dcp.udp", lPort).c_str()), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lSender.Start(), SUCCESSFUL);

    const struct {
        const char* mLabel;
        bool mbTasks;     // the task table is the full one
        size_t miuRoom;   // entries left free
        int32_t miOpen;   // status of a failed open, 0 when it opens
        int32_t miEnable; // status of a failed registration
    } kCases[] = {
        {"no task left", true, 0, TASK_TABLE_FULL, 0},
        {"no semaphore left", false, 0, SEMAPHORE_TABLE_FULL, 0},
        {"room for the interface's own semaphore and one FIFO", false, 3, 0, SEMAPHORE_TABLE_FULL},
        {"room for the interface's own semaphore and a half FIFO", false, 2, 0, SEMAPHORE_TABLE_FULL},
    };
    uint32_t liuFrame = 0;
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mLabel);
        TableFiller lFiller(lCase.mbTasks);
        lFiller.Leave(lCase.miuRoom);
        {
            DRMNetworkInterface lLate(1, 0);
            const Outcome lOpened = lLate.Open(Address("dcp.udp", lPort).c_str());
            if (lCase.miOpen != 0) {
                EXPECT_EQ(lOpened, FAILED);
                EXPECT_EQ(lLate.GetStatus(), lCase.miOpen);
                EXPECT_EQ(lLate.Start(), FAILED);
            } else {
                ASSERT_EQ(lOpened, SUCCESSFUL);
                EXPECT_EQ(lLate.EnableMDI(), FAILED);
                EXPECT_EQ(lLate.GetStatus(), lCase.miEnable);
                EXPECT_EQ(lLate.cMDIEnabled, 0);
                EXPECT_EQ(lLate.cSendFifo, nullptr);
                // With room again the registration is made whole.
                lFiller.Empty();
                EXPECT_EQ(lLate.EnableMDI(), SUCCESSFUL);
                ASSERT_NE(lLate.cSendFifo, nullptr);
                EXPECT_TRUE(lLate.cSendFifo->IsUsable());
            }
        }
        // The interfaces made before still carry every unit.
        for (int i = 0; i < 3; ++i, ++liuFrame) {
            const Bytes lUnit = MakeMdiUnit(liuFrame, 0);
            OutPacket lOut(lUnit);
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
            MDIUnit lIn(0, 0, 0);
            ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lIn), lUnit);
        }
        EXPECT_EQ(lSender.GetStatus(), 0);
    }
    lSender.Stop();
    lReceiver.Stop();
}

} // namespace
