#include "networking/transport/UDPIPLayerFixture.h"

using namespace udpiplayertest;

namespace {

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
