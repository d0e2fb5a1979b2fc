#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

// ------------------------------------------------------ send and receive

// Units travel a sending interface, loopback UDP and a receiving interface
// unchanged and in order, with and without fragmentation and FEC.
TEST_F(DCPInterfaceTest, LoopbackPairCarriesUnitsInOrder)
{
    struct Case {
        const char* scheme;
        const char* options;
        size_t streamBytes;
    };
    const Case kCases[] = {
        {"dcp.udp.pft", "", 64},
        {"dcp.udp.pft", "", 4000}, // several fragments per unit
        {"dcp.udp.pft", "?fec=1", 3000},
        {"dcp.udp", "?crc=0", 200}, // bare AF packets
    };
    // Received by the interface's task, or pulled up in the caller's thread
    // by an interface that was not started.
    for (const Case& c : kCases)
    for (bool lbHere : {false, true}) {
        SCOPED_TRACE(std::string(c.scheme) + c.options + " " + std::to_string(c.streamBytes) +
                     (lbHere ? " here" : " task"));
        DRMNetworkInterface lReceiver(0, 6000);
        const int lPort = OpenReceiverOnLoopback(lReceiver, c.scheme, c.options);
        ASSERT_GT(lPort, 0);
        DRMNetworkInterface lSender(1, 6000);
        ASSERT_EQ(lSender.Open(Address(c.scheme, lPort, c.options).c_str()), SUCCESSFUL) << lSender.GetStatus();
        ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lReceiver.EnableMCI(), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMCI(), SUCCESSFUL);
        if (!lbHere) {
            ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
            EXPECT_EQ(lReceiver.cState, 2u);
        }
        ASSERT_EQ(lSender.Start(), SUCCESSFUL);

        const auto lUnits = MakeMdiUnits(5, 0, 100, {}, 1, c.streamBytes);
        for (size_t i = 0; i < lUnits.size(); ++i) {
            const Bytes& lUnit = lUnits[i];
            OutPacket lOut(lUnit);
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
            // The caller keeps its packet untouched.
            EXPECT_EQ(PacketBytes(lOut.packet), lUnit);
            // A packet of the other protocol among them goes to its FIFO.
            if (i == 2) {
                OutPacket lControl(MakeTagPacket("DMCI", 7), "DMCI");
                EXPECT_EQ(lSender.Send(&lControl.packet), SUCCESSFUL);
            }
        }
        MDIUnit lIn(0, 0, 0);
        for (const Bytes& lUnit : lUnits) {
            if (lbHere) {
                uint32_t liuTimeout = 5000;
                ASSERT_EQ(lReceiver.ReceiveHere(&lIn, &liuTimeout, lReceiver.cMDIIndex), SUCCESSFUL);
            } else {
                ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
            }
            EXPECT_EQ(PacketBytes(lIn), lUnit);
            EXPECT_STREQ(lIn.PayloadProtocol().Text(), "DMDI");
            EXPECT_EQ(lIn.Parse(), SUCCESSFUL);
        }
        Packet lControl;
        ASSERT_EQ(lReceiver.ReceiveMCI(&lControl), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lControl), MakeTagPacket("DMCI", 7));
        if (lbHere) {
            // Nothing more: the wait lasts its time-out.
            uint32_t liuTimeout = 200;
            const auto lStart = Clock::now();
            testing::internal::CaptureStdout();
            EXPECT_EQ(lReceiver.ReceiveHere(&lIn, &liuTimeout, lReceiver.cMDIIndex), TIME_OUT);
            testing::internal::GetCapturedStdout();
            EXPECT_GE(MsSince(lStart), 200);
            // Once started, the task receives: pulling beside it would split
            // the stream between two readers.
            ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
            liuTimeout = 10;
            EXPECT_EQ(lReceiver.ReceiveHere(&lIn, &liuTimeout, lReceiver.cMDIIndex), FAILED);
            EXPECT_EQ(lReceiver.GetStatus(), NOT_OPENED);
        }
        EXPECT_EQ(lSender.GetStatus(), 0);
        EXPECT_EQ(lReceiver.GetStatus(), 0);
        EXPECT_GT(lSender.GetSentByteCount(), 5 * c.streamBytes);
        EXPECT_EQ(lSender.GetSentByteCount(), 0u); // read and cleared
        EXPECT_GT(lReceiver.GetReceivedByteCount(), 5 * c.streamBytes);
        lSender.Stop();
        lReceiver.Stop();
    }
}

// A recording made by a sending file interface plays back through a
// receiving one, in a loop, every pass whole.
TEST_F(DCPInterfaceTest, FileInterfacesRecordAndPlayBack)
{
    // More units than the queue holds (10), each waiting only for room, and
    // the recorder stopped as soon as the task says it is done with them:
    // every unit must be in the file, with no pause anywhere.
    const auto lUnits = MakeMdiUnits(45, 0, 7, {}, 1, 2500);
    {
        DRMNetworkInterface lRecorder(1, 0);
        ASSERT_EQ(lRecorder.Open("dcp.file.pft:rec.mdi:100:0"), SUCCESSFUL);
        ASSERT_EQ(lRecorder.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lRecorder.Start(), SUCCESSFUL);
        for (const Bytes& lUnit : lUnits) {
            OutPacket lOut(lUnit);
            ASSERT_EQ(lRecorder.cSendFifo->WaitForRoom(10000), SUCCESSFUL);
            EXPECT_EQ(lRecorder.Send(&lOut.packet), SUCCESSFUL);
        }
        ASSERT_EQ(lRecorder.WaitSendsDone(10000), SUCCESSFUL);
        EXPECT_EQ(lRecorder.GetSentPacketCount(), lUnits.size());
        lRecorder.Stop();
        EXPECT_EQ(lRecorder.GetStatus(), 0);
    }
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    for (const Bytes& lUnit : lUnits) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        ASSERT_EQ(PacketBytes(lIn), lUnit);
    }
    // The second pass starts again with the first unit.
    for (const Bytes& lUnit : lUnits) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
    }
    lPlayer.Stop();
}

TEST_F(DCPInterfaceTest, ShortRecordingLoopsWithoutLosingAUnit)
{
    // Few units: at the loop the first packet lies only a few positions
    // behind the expected one, close enough to look like a late duplicate.
    struct Case {
        uint32_t units;
        uint32_t streamBytes; // 3000 bytes need several fragments
    };
    for (const Case c : {Case{1, 64}, Case{3, 64}, Case{6, 64}, Case{4, 3000}}) {
        SCOPED_TRACE(c.units);
        const auto lUnits = MakeMdiUnits(c.units, 0, 0, {}, 1, c.streamBytes);
        ASSERT_TRUE(WriteRecording("short.mdi", lUnits));
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:short.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        for (int liPass = 0; liPass < 3; ++liPass) {
            for (const Bytes& lUnit : lUnits) {
                ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
                EXPECT_EQ(PacketBytes(lIn), lUnit) << "pass " << liPass;
            }
        }
        lPlayer.Stop();
    }
}

TEST_F(DCPInterfaceTest, EachReceiveReleasesThePreviousOne)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    MDIUnit lFirst(0, 0, 0);
    MDIUnit lSecond(0, 0, 0);
    ASSERT_EQ(lPlayer.ReceiveMDI(&lFirst), SUCCESSFUL);
    const Packet* lHeld = lPlayer.cHeldPacket.get();
    EXPECT_EQ(lFirst.View().Data(), lHeld->View().Data()); // a view, not a copy
    EXPECT_EQ(lFirst.OwnsBuffer(), false);
    ASSERT_EQ(lPlayer.ReceiveMDI(&lSecond), SUCCESSFUL);
    EXPECT_EQ(lSecond.View().Data(), lPlayer.cHeldPacket->View().Data());
    EXPECT_NE(lSecond.View().Data(), lFirst.View().Data());
    lPlayer.Stop();
}

} // namespace
