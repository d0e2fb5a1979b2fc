#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

// ---------------------------------------------------------- diagnostics

// Interfaces given a sink say everything through it, from the caller's
// thread and from their tasks: nothing reaches the console or the trace.
TEST_F(DCPInterfaceTest, InterfacesGivenASinkSayEverythingThroughIt)
{
    const Bytes lNoPointer = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 1, 2};
    ASSERT_TRUE(WriteRecording("drops.mdi", {lNoPointer, MakeMdiUnit(1, 0)}, false));
    CapturingSink lSink;
    testing::internal::CaptureStdout();
    {
        // A delay below 800 ms fails a check; the value is kept.
        DRMNetworkInterface lPlayer(0, 799, lSink);
        EXPECT_EQ(lPlayer.Open("dcp.file:missing.mdi:0:0"), FAILED);
        ASSERT_EQ(lPlayer.Open("dcp.file:drops.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        EXPECT_EQ(lPlayer.ReceiveMDI(&lIn), TIME_OUT); // not started: nothing comes
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 1; }, 2000));
        lPlayer.Stop();

        // Not started, so the send queue only fills.
        DRMNetworkInterface lSender(1, 0, lSink);
        ASSERT_EQ(lSender.Open("dcp.file:out.mdi:20:0"), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
        OutPacket lOut(MakeMdiUnit(1, 0));
        for (uint32_t i = 0; i <= DCPInterface::FIFO_CAPACITY; ++i) {
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Trace(), "");

    const std::vector<CapturingSink::Line> lConsole = lSink.ConsoleLines();
    ASSERT_GE(lConsole.size(), 3u) << lSink.ConsoleText();
    EXPECT_EQ(lConsole[0].text, "\n\tUnable to open MDI file\n");
    EXPECT_TRUE(lConsole[0].flushed);
    // The FIFO's message is left to the stream's own flushing.
    EXPECT_EQ(lConsole[1].text, "TIME_OUT on ciSemaphore->obtain\n");
    EXPECT_FALSE(lConsole[1].flushed);
    // The task's, one per pass over the packet without "*ptr".
    for (size_t i = 2; i < lConsole.size(); ++i) {
        EXPECT_EQ(lConsole[i].text, "DCPInterface::body IsThisTagRegistered == false\n");
        EXPECT_TRUE(lConsole[i].flushed);
    }
    const std::vector<std::string> lTrace = lSink.TraceLines();
    ASSERT_EQ(lTrace.size(), 2u);
    EXPECT_EQ(lTrace[0].rfind("Assertion (ainMaxNetworkDelay >= 400*2) in file \"DRMNetworkInterface.cpp\" at line ", 0),
              0u)
        << lTrace[0];
    EXPECT_EQ(lTrace[1].rfind("Assertion (liuResult == SUCCESSFUL) in file \"DCPInterface.cpp\" at line ", 0), 0u)
        << lTrace[1];
}

} // namespace
