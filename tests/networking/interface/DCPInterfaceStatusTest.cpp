#include "networking/interface/DCPInterfaceFixture.h"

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

} // namespace
