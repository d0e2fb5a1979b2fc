#include "player/PlayerProgram.h"
#include "support/NetNamespace.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// Failures the network causes name their cause on standard error, beside
// the framework's own lines, which stay where they are. The player runs in
// network namespaces of its own: one without routes beyond loopback, one
// where it may not open the probe's ICMP socket.
namespace {

using playertest::kPlayer;
using playertest::kTimeoutMs;


void LayOut(TempDir& aDir, const std::string& aAddress)
{
    ASSERT_TRUE(WriteRecording(aDir.File("rec.mdi"), MakeMdiUnits(12)));
    std::ofstream(aDir.File("VANTREL Ondolix.ini"), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=9998\n";
}

void ExpectPassedInside(const NetNamespaceOptions& aOptions, const std::string& aTest)
{
    const NetNamespaceResult lResult = RunTestInNetNamespace(aOptions, "PlayerNetworkCauseInside.DISABLED_" + aTest);
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mStdout << lResult.mStderr;
    EXPECT_NE(lResult.mStdout.find("[  PASSED  ] 1 test"), std::string::npos) << lResult.mStdout;
}

TEST(PlayerNetworkCauseTest, UnroutableDestination)
{
    ExpectPassedInside(NetNamespaceOptions{}, "UnroutableDestination");
}

TEST(PlayerNetworkCauseTest, ProbeWithoutItsSocket)
{
    NetNamespaceOptions lOptions;
    lOptions.mDropNetRaw = true;
    ExpectPassedInside(lOptions, "ProbeWithoutItsSocket");
}

class PlayerNetworkCauseInside : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!InsideNetNamespace()) {
            GTEST_SKIP() << "runs only inside the network namespace its outer test makes";
        }
    }
    TempDir cDir;
};

// No route to the destination: the socket cannot connect, the run ends at
// start with a failure of the run (1, which the service retries), and the
// system's words for the error come with it.
TEST_F(PlayerNetworkCauseInside, DISABLED_UnroutableDestination)
{
    LayOut(cDir, "10.1.2.3");
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer));
    lPlayer.CloseInput();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 1);
    EXPECT_NE(lPlayer.Output().find("connecting socket failed. Error: 101\n"
                                    "Unable to open port \"dcp.udp.pft://10.1.2.3:9998\" : Error 9"),
              std::string::npos)
        << lPlayer.Output();
    EXPECT_EQ(lPlayer.Errors(), "mdiplayer: the destination 10.1.2.3:9998 cannot be used: Network is unreachable "
                                "(101)\n");
}

// The probe may open no ICMP socket: its test of the destination fails at
// once, the sender refuses the next unit, and the cause names the probe's
// last result and how many went unanswered.
TEST_F(PlayerNetworkCauseInside, DISABLED_ProbeWithoutItsSocket)
{
    // Not our own address, so it is probed.
    UdpCounter lDestination("127.0.0.2", 9998);
    ASSERT_EQ(lDestination.Port(), 9998);
    LayOut(cDir, "127.0.0.2");
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"-j", "summary.json"}));
    lPlayer.CloseInput();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 1);
    EXPECT_NE(lPlayer.Output().find("socket failed: 1\n"), std::string::npos) << lPlayer.Output();
    EXPECT_NE(lPlayer.Output().find("DRM Sender Error 12\n"), std::string::npos) << lPlayer.Output();
    const std::string lCause = "the destination 127.0.0.2:9998 does not answer the reachability probe: 1 probe in a "
                               "row went unanswered, the last: its ICMP socket failed: Operation not permitted (1), "
                               "the probe needs CAP_NET_RAW or a ping_group_range that holds the user's group";
    EXPECT_EQ(lPlayer.Errors(), "mdiplayer: " + lCause + "\n");
    EXPECT_NE(cDir.ReadFile("summary.json").find("\"detail\":\"DRM Sender Error 12 (" + lCause + ")\""),
              std::string::npos)
        << cDir.ReadFile("summary.json");
    EXPECT_GT(lDestination.Count(), 0) << "the first units went out before the probe's answer";
}

} // namespace
