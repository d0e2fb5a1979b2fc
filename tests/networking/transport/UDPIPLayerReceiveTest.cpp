#include "networking/transport/UDPIPLayerFixture.h"

using namespace udpiplayertest;

namespace {

TEST_F(UDPIPLayerTest, SendAndReceiveOneDatagramPerPacket)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    EXPECT_EQ(BoundAddress(lReceiver), "127.0.0.1");
    UDPIPLayer lSender;
    RegisterTransportTags(lSender);
    ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "127.0.0.1", 0), SUCCESSFUL);

    const Bytes lFirst = MakeBytes("AF", 100, 1);
    const Bytes lSecond = MakeBytes("PF", 200, 2);
    const Bytes lLargest = MakeBytes("PF", 1472, 3);
    ASSERT_EQ(SendBytes(lSender, lFirst, "AF"), SUCCESSFUL);
    ASSERT_EQ(SendBytes(lSender, lSecond, "PF"), SUCCESSFUL);
    EXPECT_EQ(lSender.GetBytesSent(), 300u);
    EXPECT_EQ(lSender.GetBytesSent(), 0u);
    ASSERT_EQ(SendBytes(lSender, lLargest, "PF"), SUCCESSFUL);
    EXPECT_EQ(lSender.GetBytesSent(), 1472u);

    Packet lView;
    for (const Bytes* lpExpected : {&lFirst, &lSecond, &lLargest}) {
        ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), *lpExpected);
        EXPECT_EQ(std::string(lView.Protocol().Text()), std::string(lpExpected->begin(), lpExpected->begin() + 2));
        EXPECT_EQ(lView.View().Data(), lReceiver.cReceivePacket->View().Data());
    }
    EXPECT_EQ(lReceiver.GetBytesReceived(), 1772u);
    EXPECT_EQ(lReceiver.GetBytesReceived(), 0u);
    EXPECT_EQ(lSender.GetStatus(), 0);
    EXPECT_EQ(lReceiver.GetStatus(), 0);
}

TEST_F(UDPIPLayerTest, ReceiveTimesOut)
{
    UDPIPLayer lReceiver;
    ASSERT_NE(OpenReceiver(lReceiver, "127.0.0.1"), 0u);
    Packet lView;
    testing::internal::CaptureStdout();
    const auto lStart = SteadyClock::now();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 150), TIME_OUT);
    const auto lElapsed = SteadyClock::now() - lStart;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Timeout at UDP level\n");
    EXPECT_GE(lElapsed, milliseconds(150));
    EXPECT_LT(lElapsed, milliseconds(3000));
    EXPECT_EQ(lReceiver.GetStatus(), 0);
}

// A time-out of 0 is no time limit, not a quick look.
TEST_F(UDPIPLayerTest, ReceiveWithoutLimitWaitsForTheDatagram)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    const Bytes lBytes = MakeBytes("AF", 64);
    std::thread lLate([&] {
        std::this_thread::sleep_for(milliseconds(300));
        SendRaw("127.0.0.1", liuPort, lBytes);
    });
    Packet lView;
    const auto lStart = SteadyClock::now();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 0), SUCCESSFUL);
    EXPECT_GE(SteadyClock::now() - lStart, milliseconds(250));
    lLate.join();
    EXPECT_EQ(PacketBytes(lView), lBytes);
}

TEST_F(UDPIPLayerTest, DatagramOfUnregisteredTypeIsDropped)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    const Bytes lGood = MakeBytes("PF", 50);
    SendRaw("127.0.0.1", liuPort, MakeBytes("TA", 80));
    SendRaw("127.0.0.1", liuPort, MakeBytes("A", 1));
    SendRaw("127.0.0.1", liuPort, lGood);

    // Dropped and counted inside the one receive, which goes on waiting
    // and hands up the good one; said once, however many come.
    Packet lView;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "not registered\n");
    EXPECT_EQ(PacketBytes(lView), lGood);
    EXPECT_EQ(lReceiver.GetStatus(), 0);
    EXPECT_EQ(lReceiver.GetBytesReceived(), 50u);
    EXPECT_EQ(lReceiver.GetCounters().miuNotDcp, 2u);

    // Junk alone ends the receive at its time-out, not before.
    SendRaw("127.0.0.1", liuPort, MakeBytes("TA", 80));
    testing::internal::CaptureStdout();
    const auto lStart = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 300), TIME_OUT);
    const auto lElapsed = std::chrono::steady_clock::now() - lStart;
    EXPECT_GE(lElapsed, std::chrono::milliseconds(300));
    EXPECT_LT(lElapsed, std::chrono::milliseconds(5000));
    // Within a second of the first, the junk goes unsaid.
    const std::string lSaid = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lSaid == "Timeout at UDP level\n" || lSaid == "not registered\nTimeout at UDP level\n") << lSaid;
    EXPECT_EQ(lReceiver.GetCounters().miuNotDcp, 3u);
}

// Datagrams waiting together are taken from the socket in batches: more
// than one batch's worth, with junk and an oversized one among them, still
// come up one per Receive, in order, each view intact until the next call,
// and the counts add up.
TEST_F(UDPIPLayerTest, DatagramsTakenTogetherComeUpInOrder)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    const size_t liCount = 3 * UDPIPLayer::RING_SIZE + 5;
    std::vector<Bytes> lExpected;
    uint32_t liuBytes = 0;
    for (size_t i = 0; i < liCount; ++i) {
        if (i % 7 == 3)
            SendRaw("127.0.0.1", liuPort, MakeBytes("XY", 30, uint8_t(i)));
        if (i == 20)
            SendRaw("127.0.0.1", liuPort, MakeBytes("PF", 1473));
        lExpected.push_back(MakeBytes(i % 2 ? "AF" : "PF", 40 + i * 20, uint8_t(i)));
        liuBytes += uint32_t(lExpected.back().size());
        SendRaw("127.0.0.1", liuPort, lExpected.back());
    }
    std::vector<Bytes> lGot;
    int liFailed = 0;
    Packet lView;
    Bytes lPrevious;
    testing::internal::CaptureStdout();
    while (lGot.size() < liCount) {
        const Outcome liuResult = ReceiveWithin(lReceiver, lView, 2000);
        if (liuResult == FAILED) {
            ++liFailed;
            EXPECT_EQ(lReceiver.GetStatus(), RECEIVE_FAILED);
            continue;
        }
        if (liuResult != SUCCESSFUL)
            break;
        // What the last call handed up is still there.
        if (!lGot.empty()) {
            EXPECT_EQ(lPrevious, lGot.back());
        }
        lGot.push_back(PacketBytes(lView));
        lPrevious = PacketBytes(lView);
        EXPECT_EQ(std::string(lView.Protocol().Text()), std::string(lGot.back().begin(), lGot.back().begin() + 2));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lGot, lExpected);
    EXPECT_EQ(liFailed, 1);
    EXPECT_EQ(lReceiver.GetCounters().miuNotDcp, uint64_t((liCount + 3) / 7));
    EXPECT_EQ(lReceiver.GetBytesReceived(), liuBytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 50), TIME_OUT);
    testing::internal::GetCapturedStdout();
}

// A datagram longer than the layer's buffer is reported, not handed up cut.
TEST_F(UDPIPLayerTest, OversizedDatagramFailsTheReceive)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    const Bytes lGood = MakeBytes("AF", 1472);
    SendRaw("127.0.0.1", liuPort, MakeBytes("AF", 1473));
    SendRaw("127.0.0.1", liuPort, lGood);

    Packet lView;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 2000), FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "receive from socket failed. Error: " + std::to_string(EMSGSIZE));
    EXPECT_EQ(lReceiver.GetStatus(), RECEIVE_FAILED);
    EXPECT_EQ(lReceiver.GetBytesReceived(), 0u);
    ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lGood);
}

TEST_F(UDPIPLayerTest, WildcardReceiverTakesDatagramsForAnyLocalAddress)
{
    for (const char* lpszHost : {"any", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(lpszHost != nullptr ? lpszHost : "no host");
        UDPIPLayer lReceiver;
        const uint32_t liuPort = OpenReceiver(lReceiver, lpszHost);
        ASSERT_NE(liuPort, 0u);
        EXPECT_EQ(BoundAddress(lReceiver), "0.0.0.0");
        const Bytes lToFirst = MakeBytes("AF", 30, 1);
        const Bytes lToSecond = MakeBytes("PF", 40, 2);
        SendRaw("127.0.0.1", liuPort, lToFirst);
        SendRaw("127.0.0.3", liuPort, lToSecond);
        Packet lView;
        ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), lToFirst);
        ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), lToSecond);
    }
}

// A task asked to suspend while it waits in a long receive leaves the wait
// at once, hands nothing up and prints no time-out.
TEST_F(UDPIPLayerTest, SuspendEndsAWaitingReceive)
{
    UDPIPLayer lReceiver;
    ASSERT_NE(OpenReceiver(lReceiver, "127.0.0.1"), 0u);
    Packet lView;
    StepTask lTask([&] { return ReceiveWithin(lReceiver, lView, 20000); });
    ASSERT_TRUE(lTask.successful());
    testing::internal::CaptureStdout();
    ASSERT_EQ(lTask.start(0), RTEMS_SUCCESSFUL);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(lTask.cSteps.load(), 0);

    const auto lStart = SteadyClock::now();
    ASSERT_EQ(lTask.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_LT(SteadyClock::now() - lStart, milliseconds(5000));
    EXPECT_EQ(lTask.cSteps.load(), 1);
    EXPECT_EQ(lTask.cLastResult.load(), TIME_OUT);
    lTask.destroy();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lReceiver.GetStatus(), 0);
}

} // namespace
