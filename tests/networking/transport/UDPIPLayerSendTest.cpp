#include "networking/transport/UDPIPLayerFixture.h"

using namespace udpiplayertest;

namespace {

TEST_F(UDPIPLayerTest, SendRefusesWhatItCannotCarry)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    UDPIPLayer lSender;
    RegisterTransportTags(lSender);
    ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "127.0.0.1", 0), SUCCESSFUL);

    struct Case {
        const char* what;
        Bytes bytes;
        const char* protocol;
        int32_t status;
    };
    const Case kCases[] = {
        {"unregistered protocol", MakeBytes("AF", 100), "T", TAG_NOT_REGISTERED},
        {"protocol named only by its bytes", MakeBytes("AF", 100), "AFX", TAG_NOT_REGISTERED},
        {"1473 bytes", MakeBytes("PF", 1473), "PF", PACKET_TOO_LARGE},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.what);
        EXPECT_EQ(SendBytes(lSender, lCase.bytes, lCase.protocol), FAILED);
        EXPECT_EQ(lSender.GetStatus(), lCase.status);
    }
    EXPECT_EQ(lSender.GetBytesSent(), 0u);
    Packet lView;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 200), TIME_OUT);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

// Linux answers a datagram that found no listener with ECONNREFUSED on the
// next send of a connected socket. The playout must go on regardless.
TEST_F(UDPIPLayerTest, RefusalByAnAbsentListenerIsNotASendFailure)
{
    const uint32_t liuPort = uint32_t(FreeUdpPort());
    ASSERT_GE(liuPort, 1024u);

    // The host really reports the refusal here, or the test proves nothing.
    {
        int liSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_port = htons(uint16_t(liuPort));
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress), 0);
        ASSERT_EQ(::send(liSocket, "AF", 2, 0), 2);
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(::send(liSocket, "AF", 2, 0), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        ::close(liSocket);
    }

    UDPIPLayer lSender;
    RegisterTransportTags(lSender);
    ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "127.0.0.1", 0), SUCCESSFUL);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SendBytes(lSender, MakeBytes("PF", 100), "PF"), SUCCESSFUL);
        EXPECT_EQ(lSender.GetStatus(), 0);
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(lSender.GetBytesSent(), 500u);
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));

    // Once the transmitter listens, the datagrams reach it.
    UDPIPLayer lReceiver;
    RegisterTransportTags(lReceiver);
    ASSERT_EQ(lReceiver.OpenSocket(UDPIPLayer::DIRECTION_RECEIVE, liuPort, "127.0.0.1", 0), SUCCESSFUL);
    const Bytes lBytes = MakeBytes("AF", 77);
    ASSERT_EQ(SendBytes(lSender, lBytes, "AF"), SUCCESSFUL);
    Packet lView;
    ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lBytes);
}

bool NeverReachable(const char*)
{
    return false;
}

// A destination whose last test failed gets nothing until a later test
// finds it again; the refusal leaves no trace line.
TEST_F(UDPIPLayerTest, DestinationThatFailedItsTestIsNotSentTo)
{
    CNameResolutionDaemon::SetProbe(&NeverReachable);
    struct RestoreProbe {
        ~RestoreProbe() { CNameResolutionDaemon::SetProbe(nullptr); }
    } lRestore;

    // 127.0.0.2 is on loopback but is no interface's address, so the
    // daemon lists and tests it.
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.2");
    ASSERT_NE(liuPort, 0u);
    UDPIPLayer lSender;
    RegisterTransportTags(lSender);
    ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "127.0.0.2", 0), SUCCESSFUL);

    // Not tested yet: the first datagram goes out at once.
    const Bytes lFirst = MakeBytes("AF", 60);
    ASSERT_EQ(SendBytes(lSender, lFirst, "AF"), SUCCESSFUL);
    Packet lView;
    ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lFirst);

    const auto lDeadline = SteadyClock::now() + std::chrono::seconds(10);
    while (CNameResolutionDaemon::GetAddressStatus("127.0.0.2") != ADDRESS_FAILED &&
           SteadyClock::now() < lDeadline)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(CNameResolutionDaemon::GetAddressStatus("127.0.0.2"), ADDRESS_FAILED);

    EXPECT_EQ(SendBytes(lSender, MakeBytes("AF", 60), "AF"), FAILED);
    EXPECT_EQ(lSender.GetStatus(), SEND_FAILED);
    EXPECT_EQ(lSender.GetBytesSent(), 60u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReceiveWithin(lReceiver, lView, 200), TIME_OUT);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

} // namespace
