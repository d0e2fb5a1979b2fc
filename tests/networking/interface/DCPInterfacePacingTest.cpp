#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

// ------------------------------------------------------ pacing and FIFOs

// The file is read without pause while fewer than 9 units wait, so the FIFO
// fills to 10 at once; then each read waits 1600 ms, and a unit read into a
// full FIFO is dropped with a message.
TEST_F(DCPInterfaceTest, FileReadingPausesWhenTheQueueFills)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(30)));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 10; }, 1000));
    const auto lFull = Clock::now();
    std::string lOutput;
    EXPECT_TRUE(WaitFor(
        [&] {
            lOutput += testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            return lOutput.find("DCP Interface Overflow\n") != std::string::npos;
        },
        8000));
    // The pause began just before the tenth unit was seen.
    EXPECT_GE(MsSince(lFull), 1600 - 50);
    EXPECT_LT(MsSince(lFull), 1600 * 4);
    EXPECT_EQ(lOutput, "DCP Interface Overflow\n");
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 10u);

    // A consumer taking units makes room: the reads go on, paced.
    MDIUnit lIn(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
    }
    EXPECT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) == 10; }, 1600 * 4));
    lPlayer.Stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 10u); // FIFOs live until destruction

    // FlushMDI empties what waits.
    EXPECT_EQ(lPlayer.FlushMDI(), 0u);
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
}

// A file read that fails is tried again after 800 ms, silently; one that
// ends in a cut-off record (time-out) says so and also waits 800 ms.
TEST_F(DCPInterfaceTest, FileReadFailuresAreRetriedAfterAPause)
{
    {
        // Too short to hold a record: every read fails in the file layer.
        std::FILE* lFile = std::fopen("short.mdi", "wb");
        ASSERT_NE(lFile, nullptr);
        std::fwrite(std::string(31, 'x').data(), 1, 31, lFile);
        std::fclose(lFile);
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file:short.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        lPlayer.Stop();
        const std::string lOutput = testing::internal::GetCapturedStdout();
        const size_t lReads = CountOf(lOutput, "MDI File is too short (31).\n");
        EXPECT_LE(lReads, 3u) << lOutput; // at 0, 800 and 1600 ms at the most
        EXPECT_GE(lReads, 2u) << lOutput;
        EXPECT_EQ(lOutput.find("DCPInterface::body"), std::string::npos) << lOutput;
    }
    {
        // Four whole records and a fifth cut inside its packet.
        ASSERT_TRUE(WriteRecording("cut.mdi", MakeMdiUnits(5), false));
        std::string lImage = cDir.ReadFile("cut.mdi");
        const size_t lRecord = lImage.size() / 5;
        lImage.resize(4 * lRecord + 32 + 5);
        std::FILE* lFile = std::fopen("cut.mdi", "wb");
        ASSERT_NE(lFile, nullptr);
        std::fwrite(lImage.data(), 1, lImage.size(), lFile);
        std::fclose(lFile);

        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file:cut.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(0) >= 4; }, 1000));
        const auto lFour = Clock::now();
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(0) >= 5; }, 4000));
        EXPECT_GE(MsSince(lFour), 800 - 50);
        lPlayer.Stop();
        const std::string lOutput = testing::internal::GetCapturedStdout();
        // Once per pass: the second pass may already have run into it.
        const size_t lTimeOuts = CountOf(lOutput, "DCPInterface::body TIME_OUT\n");
        EXPECT_GE(lTimeOuts, 1u);
        EXPECT_EQ(lOutput.size(), lTimeOuts * std::strlen("DCPInterface::body TIME_OUT\n")) << lOutput;
        // The file starts again from the top.
        MDIUnit lIn(0, 0, 0);
        const auto lUnits = MakeMdiUnits(5);
        for (size_t i = 0; i < 5; ++i) {
            ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lIn), lUnits[i % 4]);
        }
    }
}

// The receiving task drops what it cannot file, each with its message. A
// packet without "*ptr" goes under the name the last "*ptr" left in the
// task's buffer: dropped on the first pass (nothing yet), filed as DMDI on
// the next, after the last unit of the file named it.
TEST_F(DCPInterfaceTest, ReceivingTaskDropsWhatItCannotFile)
{
    const Bytes lNoPointer = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 1, 2};
    const Bytes lNoPointerToo = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 3, 4};
    const Bytes lCutItem = {'x', 'x', 'x', 'x', 0, 0, 0, 64, 5, 6}; // 8 value bytes announced, 2 there
    const Bytes lUnit1 = MakeMdiUnit(1, 0);
    const Bytes lUnit2 = MakeMdiUnit(2, 1);
    ASSERT_TRUE(
        WriteRecording("drops.mdi", {lNoPointer, lUnit1, lNoPointerToo, lCutItem, MakeTagPacket("DSDI", 9), lUnit2},
                       false));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file:drops.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    // Ten filed, then the task pauses 1600 ms before its next read.
    ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 10; }, 2000));
    lPlayer.Stop();
    const std::string lOutput = testing::internal::GetCapturedStdout();
    const std::string kUnknown = "DCPInterface::body IsThisTagRegistered == false\n";
    const std::string kParse = "DCPInterface::body Parse() == FAILED\n";
    // Pass 1: the packet without "*ptr", the cut one, DSDI; pass 2: the cut
    // one and DSDI; pass 3 stops after three packets.
    EXPECT_EQ(lOutput, kUnknown + kParse + kUnknown + kParse + kUnknown);
    const Bytes kFiled[] = {lUnit1, lNoPointerToo, lUnit2, lNoPointer, lUnit1,
                            lNoPointerToo, lUnit2, lNoPointer, lUnit1, lNoPointerToo};
    MDIUnit lIn(0, 0, 0);
    for (const Bytes& lExpected : kFiled) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lExpected);
    }
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
}

// Before Start the caller's thread runs the task's own loop: the protocol
// name a unit without "*ptr" inherits, the messages of what is dropped and
// the place in the file carry over to the task when it takes over.
TEST_F(DCPInterfaceTest, PassesBeforeStartAreTheTasksOwnLoop)
{
    const Bytes lNoPointer = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 1, 2};
    const Bytes lCutItem = {'x', 'x', 'x', 'x', 0, 0, 0, 64, 5, 6};
    const Bytes lUnit1 = MakeMdiUnit(1, 0);
    const Bytes lUnit2 = MakeMdiUnit(2, 1);
    ASSERT_TRUE(WriteRecording("ahead.mdi", {lUnit1, lNoPointer, lCutItem, MakeTagPacket("DSDI", 9), lUnit2}, false));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file:ahead.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    MDIUnit lIn(0, 0, 0);
    ASSERT_TRUE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    EXPECT_EQ(PacketBytes(lIn), lUnit1);
    ASSERT_TRUE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    EXPECT_EQ(PacketBytes(lIn), lNoPointer);
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
    // The cut item ends the caller's part.
    EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 10; }, 2000));
    lPlayer.Stop();
    const std::string lOutput = testing::internal::GetCapturedStdout();
    const std::string kUnknown = "DCPInterface::body IsThisTagRegistered == false\n";
    const std::string kParse = "DCPInterface::body Parse() == FAILED\n";
    // The caller: the cut item; the task: DSDI, then three more passes.
    EXPECT_EQ(lOutput, kParse + kUnknown + kParse + kUnknown + kParse + kUnknown + kParse + kUnknown);
    const Bytes kFiled[] = {lUnit2, lUnit1, lNoPointer, lUnit2, lUnit1, lNoPointer, lUnit2, lUnit1, lNoPointer, lUnit2};
    for (const Bytes& lExpected : kFiled) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lExpected);
    }
}

// A recording that gives no unit at once leaves it to the task after one
// pass, with that pass's message only; a failed read keeps the task's pause
// before the next one.
TEST_F(DCPInterfaceTest, BrokenRecordingsGoToTheTaskAfterOnePass)
{
    std::FILE* lFile = std::fopen("short.mdi", "wb");
    ASSERT_NE(lFile, nullptr);
    std::fwrite(std::string(31, 'x').data(), 1, 31, lFile);
    std::fclose(lFile);
    ASSERT_TRUE(WriteRecording("other.mdi", {MakeTagPacket("DSDI", 9)}, false));
    struct Case {
        const char* mpszAddress;
        const char* mpszMessage;
        bool mbPauses;
    } const kCases[] = {
        {"dcp.file:short.mdi:0:0", "MDI File is too short (31).\n", true},
        {"dcp.file:other.mdi:0:0", "DCPInterface::body IsThisTagRegistered == false\n", false},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszAddress);
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open(lCase.mpszAddress), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        MDIUnit lIn(0, 0, 0);
        EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
        if (lCase.mbPauses) {
            // The pause is due: no second read in the caller's thread.
            EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
        }
        const std::string lOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lOutput, lCase.mpszMessage);
        if (lCase.mbPauses) {
            testing::internal::CaptureStdout();
            ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const std::string lEarly = testing::internal::GetCapturedStdout();
            EXPECT_EQ(lEarly, "");
        }
        lPlayer.Stop();
    }
}

// On UDP a failed read is reported with the code the stack left (two blanks
// before "Error") and the task reads on at once.
TEST_F(DCPInterfaceTest, FailedUdpReadIsReportedAndReadingGoesOn)
{
    DRMNetworkInterface lReceiver(0, 6000);
    const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp");
    ASSERT_GT(lPort, 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);

    const int lSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(lSocket, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_port = htons(static_cast<uint16_t>(lPort));
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<uint8_t> lOversized(1500, 'A'); // longer than a datagram may be
    ASSERT_EQ(sendto(lSocket, lOversized.data(), lOversized.size(), 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo),
              static_cast<ssize_t>(lOversized.size()));
    // A unit right after it still arrives within the time-out.
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open(Address("dcp.udp", lPort).c_str()), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lSender.Start(), SUCCESSFUL);
    const Bytes lUnit = MakeMdiUnit(3, 0);
    OutPacket lOut(lUnit);
    EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    const auto lStart = Clock::now();
    ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
    EXPECT_LT(MsSince(lStart), 3000);
    EXPECT_EQ(PacketBytes(lIn), lUnit);
    lSender.Stop();
    lReceiver.Stop();
    close(lSocket);
    const std::string lOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lOutput, "receive from socket failed. Error: 90DCPInterface::body  Error " +
                           std::to_string(RECEIVE_FAILED) + "\n");
    EXPECT_EQ(lReceiver.GetStatus(), 0); // the stack's code, not the interface's
}

} // namespace
