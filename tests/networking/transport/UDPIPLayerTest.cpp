#include "networking/transport/UDPIPLayer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "drmutil/CNameResolutionDaemon.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/FreeUdpPort.h"
#include "support/PacketBytes.h"
#include "support/StepTask.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

Bytes MakeBytes(const char* apszType, size_t n, uint8_t aiSeed = 0)
{
    Bytes lOut(n);
    for (size_t i = 0; i < n; ++i)
        lOut[i] = uint8_t(aiSeed + 5 * i);
    if (n > 0)
        lOut[0] = uint8_t(apszType[0]);
    if (n > 1)
        lOut[1] = uint8_t(apszType[1]);
    return lOut;
}

// An outgoing packet as the layer above hands it down.
struct OutPacket {
    OutPacket(const Bytes& aBytes, const char* apszProtocol)
        : packet(uint32_t(aBytes.size()))
    {
        EXPECT_EQ(packet.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        packet.cProtocol.Assign(apszProtocol);
    }
    Packet packet;
};

Outcome SendBytes(UDPIPLayer& aLayer, const Bytes& aBytes, const char* apszProtocol)
{
    OutPacket lOut(aBytes, apszProtocol);
    return aLayer.Send(&lOut.packet);
}

void RegisterTransportTags(UDPIPLayer& aLayer)
{
    EXPECT_EQ(aLayer.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(aLayer.RegisterTag("PF"), SUCCESSFUL);
}

// Opens a receiving layer on the host at a free port; answers the port, or
// 0 when none could be had.
uint32_t OpenReceiver(UDPIPLayer& aLayer, const char* apszHost, uint32_t aiuInterfaceIndex = 0)
{
    RegisterTransportTags(aLayer);
    for (int i = 0; i < 20; ++i) {
        const uint32_t liuPort = uint32_t(FreeUdpPort());
        if (liuPort >= 1024 && aLayer.OpenSocket(UDPIPLayer::DIRECTION_RECEIVE, liuPort, apszHost,
                                                 aiuInterfaceIndex) == SUCCESSFUL)
            return liuPort;
        aLayer.GetStatus();
    }
    return 0;
}

Outcome ReceiveWithin(UDPIPLayer& aLayer, Packet& aView, uint32_t aiuTimeoutMs)
{
    uint32_t liuTimeout = aiuTimeoutMs;
    return aLayer.Receive(&aView, &liuTimeout, 0);
}

// A plain socket for what the layers cannot send.
void SendRaw(const char* apszHost, uint32_t aiuPort, const Bytes& aBytes)
{
    int liSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(uint16_t(aiuPort));
    ::inet_aton(apszHost, &lAddress.sin_addr);
    EXPECT_EQ(::sendto(liSocket, aBytes.data(), aBytes.size(), 0, reinterpret_cast<sockaddr*>(&lAddress),
                       sizeof lAddress),
              ssize_t(aBytes.size()));
    ::close(liSocket);
}

std::string BoundAddress(const UDPIPLayer& aLayer)
{
    sockaddr_in lAddress{};
    socklen_t liLength = sizeof lAddress;
    ::getsockname(aLayer.cSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength);
    char lszText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &lAddress.sin_addr, lszText, sizeof lszText);
    return lszText;
}

class UDPIPLayerTest : public ::testing::Test {
protected:
    // Send failures are traced into the current directory.
    TempDir cDir;
};

TEST_F(UDPIPLayerTest, ConstructionValues)
{
    UDPIPLayer lLayer;
    EXPECT_EQ(lLayer.cHeaderSize, 0u);
    EXPECT_EQ(lLayer.cMaxPacketSize, 1472u);
    EXPECT_EQ(lLayer.cState, 0u);
    // A view into the receive ring; it owns no buffer of its own.
    EXPECT_EQ(lLayer.cReceivePacket->cCapacity, 0u);
    EXPECT_EQ(lLayer.cReceivePacket->cProtocol, lLayer.cReceivedType);
    EXPECT_EQ(lLayer.GetBytesReceived(), 0u);
    EXPECT_EQ(lLayer.GetBytesSent(), 0u);
}

// Sending layers only connect, so any port can be tried without a listener.
TEST_F(UDPIPLayerTest, OpenChecksPortAndHost)
{
    struct Case {
        uint32_t port;
        const char* host;
        OutcomeResult result;
        int32_t status;
        const char* message;
    };
    const Case kCases[] = {
        {1023, "127.0.0.1", FAILED, BAD_PORT, ""},
        {1024, "127.0.0.1", SUCCESSFUL, 0, ""},
        {65535, "127.0.0.1", SUCCESSFUL, 0, ""},
        {65536, "127.0.0.1", FAILED, BAD_PORT, ""},
        {5000, "127.000.000.001x", FAILED, BAD_HOST, ""}, // 16 characters
        {5000, "127.000.000.001", SUCCESSFUL, 0, ""},     // 15 characters
        // Not an address, and names are not looked up here.
        {5000, "localhost", FAILED, SOCKET_FAILED, "connecting socket failed. Error: 22"},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(std::string(lCase.host) + ":" + std::to_string(lCase.port));
        UDPIPLayer lLayer;
        testing::internal::CaptureStdout();
        const Outcome lOpened = lLayer.OpenSocket(UDPIPLayer::DIRECTION_SEND, lCase.port, lCase.host, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), lCase.message);
        EXPECT_EQ(lOpened, lCase.result);
        EXPECT_EQ(lOpened.StatusCode(), lCase.status);
        EXPECT_EQ(lLayer.GetStatus(), lCase.status);
        EXPECT_EQ(lLayer.cState, lCase.result == SUCCESSFUL ? 1u : 0u);
        char lszHost[16] = "unchanged";
        lLayer.GetHost(lszHost, sizeof lszHost);
        if (lCase.status == BAD_PORT || lCase.status == BAD_HOST) {
            // Refused before anything was stored.
            EXPECT_STREQ(lszHost, "");
            EXPECT_EQ(lLayer.GetPort(), 0u);
        } else {
            EXPECT_STREQ(lszHost, lCase.host);
            EXPECT_EQ(lLayer.GetPort(), lCase.port);
        }
    }
}

TEST_F(UDPIPLayerTest, ReopenClosesTheOldSocketEvenWhenTheNewOpenFails)
{
    UDPIPLayer lLayer;
    ASSERT_EQ(lLayer.OpenSocket(UDPIPLayer::DIRECTION_SEND, 5000, "127.0.0.1", 0), SUCCESSFUL);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lLayer.OpenSocket(UDPIPLayer::DIRECTION_SEND, 1000, "127.0.0.1", 0), FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "closesocket in opensocket\n");
    EXPECT_EQ(lLayer.GetStatus(), BAD_PORT);
    EXPECT_EQ(lLayer.cState, 0u);
    EXPECT_EQ(lLayer.cSocket, -1);
}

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
        EXPECT_EQ(std::string(lView.cProtocol.Text()), std::string(lpExpected->begin(), lpExpected->begin() + 2));
        EXPECT_EQ(lView.cBuffer, lReceiver.cReceivePacket->cBuffer);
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
        EXPECT_EQ(std::string(lView.cProtocol.Text()), std::string(lGot.back().begin(), lGot.back().begin() + 2));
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

TEST_F(UDPIPLayerTest, ClosedLayerFailsSendAndReceive)
{
    UDPIPLayer lLayer;
    RegisterTransportTags(lLayer);
    EXPECT_EQ(SendBytes(lLayer, MakeBytes("AF", 10), "AF"), FAILED);
    EXPECT_EQ(lLayer.GetStatus(), SEND_FAILED);
    const std::string lTrace = cDir.ReadFile("ERR_SYS.tra");
    EXPECT_NE(lTrace.find(") setting Socket TimeOut failed.\n"), std::string::npos) << lTrace;

    Packet lView;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReceiveWithin(lLayer, lView, 100), FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "setting Socket TimeOut failed. Error: " + std::to_string(EBADF));
    EXPECT_EQ(lLayer.GetStatus(), RECEIVE_FAILED);
}

TEST_F(UDPIPLayerTest, CloseClearsTheReceivedCountOnly)
{
    UDPIPLayer lReceiver;
    const uint32_t liuPort = OpenReceiver(lReceiver, "127.0.0.1");
    ASSERT_NE(liuPort, 0u);
    UDPIPLayer lSender;
    RegisterTransportTags(lSender);
    ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "127.0.0.1", 0), SUCCESSFUL);
    ASSERT_EQ(SendBytes(lSender, MakeBytes("AF", 100), "AF"), SUCCESSFUL);
    Packet lView;
    ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);

    lReceiver.CloseSocket();
    lSender.CloseSocket();
    EXPECT_EQ(lReceiver.cState, 0u);
    EXPECT_EQ(lReceiver.GetBytesReceived(), 0u);
    EXPECT_EQ(lSender.GetBytesSent(), 100u);
    // A new open starts both counts again.
    ASSERT_EQ(SendBytes(lSender, MakeBytes("AF", 10), "AF"), FAILED);
    lSender.GetStatus();
    ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "127.0.0.1", 0), SUCCESSFUL);
    EXPECT_EQ(lSender.GetBytesSent(), 0u);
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

// --- multicast, inside a network namespace of the test's own ---

// Runs aBody on a thread of its own inside a fresh network namespace whose
// loopback is up, carries multicast (224.0.0.0/4 routed to it) and has the
// extra addresses 127.0.0.5 and 127.0.0.6, the first interface addresses
// after the skipped 127.0.0.1. Answers why it could not, or "".
template <typename Body>
std::string RunInNetworkNamespace(Body aBody)
{
    if (::geteuid() != 0)
        return "making a network namespace needs root";
    std::string lWhyNot;
    std::thread lThread([&] {
        // Only this thread moves; the rest of the process keeps its network.
        if (::unshare(CLONE_NEWNET) != 0) {
            lWhyNot = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
            return;
        }
        // Commands started from this thread run in its namespace.
        const char* kSetup[] = {
            "ip link set lo up",
            "ip link set lo multicast on",
            "ip addr add 127.0.0.5/8 dev lo",
            "ip addr add 127.0.0.6/8 dev lo",
            "ip route add 224.0.0.0/4 dev lo",
        };
        for (const char* lpszCommand : kSetup) {
            const std::string lQuiet = std::string(lpszCommand) + " >/dev/null 2>&1";
            if (std::system(lQuiet.c_str()) != 0) {
                lWhyNot = std::string("namespace set-up failed: ") + lpszCommand;
                return;
            }
        }
        aBody();
    });
    lThread.join();
    return lWhyNot;
}

TEST_F(UDPIPLayerTest, MulticastGroupIsJoinedOnTheChosenInterface)
{
    // The daemon's thread must not be born inside the namespace.
    CNameResolutionDaemon::StartNameResolution();

    const std::string lWhyNot = RunInNetworkNamespace([&] {
        UDPIPLayer lReceiver;
        const uint32_t liuPort = OpenReceiver(lReceiver, "239.1.2.3", 1); // 127.0.0.6
        ASSERT_NE(liuPort, 0u);
        EXPECT_EQ(BoundAddress(lReceiver), "0.0.0.0");

        // The sending layer on the same address just connects to the group.
        UDPIPLayer lSender;
        RegisterTransportTags(lSender);
        ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "239.1.2.3", 0), SUCCESSFUL);
        const Bytes lBytes = MakeBytes("PF", 500, 4);
        ASSERT_EQ(SendBytes(lSender, lBytes, "PF"), SUCCESSFUL);
        EXPECT_EQ(lSender.GetBytesSent(), 500u);

        Packet lView;
        ASSERT_EQ(ReceiveWithin(lReceiver, lView, 2000), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), lBytes);
        EXPECT_EQ(lReceiver.GetBytesReceived(), 500u);
    });
    if (!lWhyNot.empty())
        GTEST_SKIP() << lWhyNot;
}

// Without a membership the group's datagrams never arrive, so a receiver
// that gets them has joined.
TEST_F(UDPIPLayerTest, WildcardReceiverJoinsNoGroup)
{
    CNameResolutionDaemon::StartNameResolution();
    const std::string lWhyNot = RunInNetworkNamespace([&] {
        UDPIPLayer lReceiver;
        const uint32_t liuPort = OpenReceiver(lReceiver, "any");
        ASSERT_NE(liuPort, 0u);
        UDPIPLayer lSender;
        RegisterTransportTags(lSender);
        ASSERT_EQ(lSender.OpenSocket(UDPIPLayer::DIRECTION_SEND, liuPort, "239.1.2.3", 0), SUCCESSFUL);
        ASSERT_EQ(SendBytes(lSender, MakeBytes("PF", 50), "PF"), SUCCESSFUL);
        Packet lView;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ReceiveWithin(lReceiver, lView, 300), TIME_OUT);
        testing::internal::GetCapturedStdout();
    });
    if (!lWhyNot.empty())
        GTEST_SKIP() << lWhyNot;
}

TEST_F(UDPIPLayerTest, MulticastWithoutAnInterfaceOfThatIndexFails)
{
    CNameResolutionDaemon::StartNameResolution();
    const std::string lWhyNot = RunInNetworkNamespace([&] {
        UDPIPLayer lReceiver;
        RegisterTransportTags(lReceiver);
        testing::internal::CaptureStdout();
        // Index 2: only 127.0.0.5 and 127.0.0.6 count.
        EXPECT_EQ(lReceiver.OpenSocket(UDPIPLayer::DIRECTION_RECEIVE, uint32_t(FreeUdpPort()), "239.1.2.3", 2), FAILED);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "connecting socket failed. Error: " + std::to_string(EADDRNOTAVAIL));
        EXPECT_EQ(lReceiver.GetStatus(), SOCKET_FAILED);
        EXPECT_EQ(lReceiver.cState, 0u);
    });
    if (!lWhyNot.empty())
        GTEST_SKIP() << lWhyNot;
}

} // namespace
