#include "drmutil/CNameResolutionFixture.h"

using namespace cnameresolutiontest;

namespace {

// ---- Against the real probe, each in a namespace of its own ----

#define RUN_INSIDE(options, filter)                                                                                   \
    do {                                                                                                              \
        NetNamespaceResult lResult = RunTestInNetNamespace(options, filter);                                          \
        if (lResult.mSkipped) {                                                                                       \
            GTEST_SKIP() << lResult.mSkipReason;                                                                      \
        }                                                                                                             \
        EXPECT_EQ(0, lResult.miExitCode) << lResult.mStdout << lResult.mStderr;                                       \
        EXPECT_NE(std::string::npos, lResult.mStdout.find("[  PASSED  ] 1 test")) << lResult.mStdout;                 \
    } while (0)

#define REQUIRE_INSIDE()                                                                                              \
    if (!InsideNetNamespace()) {                                                                                      \
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";                                \
    }

TEST(DaemonProbeTest, AnsweringDestinationBecomesUsable)
{
    NetNamespaceOptions lOptions;
    lOptions.mExtraAddresses = {"10.250.0.1"};
    RUN_INSIDE(lOptions, "DaemonProbeInside.DISABLED_AnsweringDestination");
}

TEST(DaemonProbeInside, DISABLED_AnsweringDestination)
{
    REQUIRE_INSIDE();
    ManualClock& lClock = *new ManualClock(1000000); // lives as long as the daemon
    ASSERT_TRUE(CNameResolutionDaemon::MakeDaemon(lClock));
    // An address of the namespace's own interface is local: never probed.
    EXPECT_EQ(ADDRESS_USABLE, CNameResolutionDaemon::GetAddressStatus("10.250.0.1"));
    EXPECT_EQ(ADDRESS_UNTESTED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    EXPECT_TRUE(WaitForDaemonStatus(lClock, "127.0.0.2", ADDRESS_USABLE));
    const std::vector<AddressEntry> lList = CNameResolutionDaemon::GetAddressList();
    ASSERT_EQ(1u, lList.size());
    EXPECT_STREQ("127.0.0.2", lList[0].miAddress);
}

TEST(DaemonProbeTest, SilentDestinationFailsAfterThreeSecondsAndRecovers)
{
    NetNamespaceOptions lOptions;
    lOptions.mEchoIgnored = true;
    RUN_INSIDE(lOptions, "DaemonProbeInside.DISABLED_SilentDestination");
}

TEST(DaemonProbeInside, DISABLED_SilentDestination)
{
    REQUIRE_INSIDE();
    ManualClock& lClock = *new ManualClock(1000000); // lives as long as the daemon
    ASSERT_TRUE(CNameResolutionDaemon::MakeDaemon(lClock));
    UDPIPLayer lLayer;
    EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
    ASSERT_EQ(SUCCESSFUL, lLayer.OpenSocket(UDPIPLayer::DIRECTION_SEND, 5004, "127.0.0.2", 0));
    Packet lPacket(16);
    const uint8_t lBytes[16] = {'A', 'F'};
    EXPECT_EQ(lPacket.Append(sizeof lBytes, lBytes), SUCCESSFUL);
    lPacket.SetProtocol("AF");

    const uint32_t liuStart = Clock::TickCount();
    // Not tested yet: the send goes ahead.
    EXPECT_EQ(lLayer.Send(&lPacket), SUCCESSFUL);
    EXPECT_EQ(ADDRESS_UNTESTED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    // The first pass, started by the send, ends once the probe has waited.
    ASSERT_TRUE(lClock.WaitForSleeper());
    EXPECT_EQ(ADDRESS_FAILED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    EXPECT_GE(Clock::TickCount() - liuStart, Resolve::PING_WAIT_MS);

    // Failed it stays until a pass finds otherwise, and sends are refused.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ADDRESS_FAILED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    }
    EXPECT_EQ(lLayer.Send(&lPacket), FAILED);
    EXPECT_EQ(SEND_FAILED, lLayer.GetStatus());

    // Once the destination answers again, a later pass finds it.
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    EXPECT_TRUE(WaitForDaemonStatus(lClock, "127.0.0.2", ADDRESS_USABLE));
    EXPECT_EQ(lLayer.Send(&lPacket), SUCCESSFUL);
}

} // namespace
