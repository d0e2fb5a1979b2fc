#include "player/PlayerProgram.h"
#include "player/PlayerRunRig.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// A packet capture given to the player as its recording, the player run
// in-process (PlayerRunRig): what tcpdump caught of a feed is played
// again, its units in capture order, paced on the 400 ms grid, looped like
// a recording. The captures are made by the programs of the build.
namespace {

using playertest::kBin;
using playertest::kSettingsName;
using playertest::kTimeoutMs;
using playertest::WriteText;

using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;


std::string Settings(const std::string& aFile, int aiPort)
{
    return "[Settings]\nInputFileName=" + aFile + "\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" +
           std::to_string(aiPort) + "\n";
}

// Runs a program of the build (or of the system) to its end; its status.
int RunProgram(const std::string& aProgram, const std::vector<std::string>& aArguments)
{
    PlayerProcess lProcess;
    if (!lProcess.Start(aProgram, aArguments)) {
        return -1;
    }
    lProcess.CloseInput();
    const int liStatus = lProcess.Wait(kTimeoutMs);
    EXPECT_EQ(liStatus, 0) << aProgram << ": " << lProcess.Output() << lProcess.Errors();
    return liStatus;
}

class PlayerCaptureRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(cDestination.Port(), 1024); }

    TempDir cDir;
    UdpCounter cDestination;
};

// Six units of 2.4 kB (two fragments each) captured on a port of their
// own, as a classic pcap and as pcapng: two passes send twelve units,
// twenty-four datagrams, one unit per 400 ms of the playout's time.
TEST_F(PlayerCaptureRunTest, CaptureIsPlayedAsARecording)
{
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6, 0, 0, {}, 1, 2400)));
    ASSERT_EQ(RunProgram(kBin + "/dcpcopy", {"rec.mdi", "dcp.pcap.pft:feed.pcap:127.0.0.1:7001"}), 0);
    const bool lbPcapng = access("/usr/bin/editcap", X_OK) == 0;
    if (lbPcapng) {
        ASSERT_EQ(RunProgram("/usr/bin/editcap", {"-F", "pcapng", "feed.pcap", "feed.pcapng"}), 0);
    }
    for (const char* lpszCapture : {"feed.pcap", "feed.pcapng"}) {
        if (std::string(lpszCapture) == "feed.pcapng" && !lbPcapng) {
            continue;
        }
        SCOPED_TRACE(lpszCapture);
        WriteText(cDir.File(kSettingsName), Settings(lpszCapture, cDestination.Port()));
        const int liBefore = cDestination.Count();
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run({"--loops", "2", "-q", "-j", "summary.json"});
        ASSERT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
        // Twelve sends 400 ms apart, the last with its 400 ms on air.
        EXPECT_GE(lRig.mClock.SinceStartMs(), 12u * 400);
        EXPECT_NE(lRun.mOutput.find(", elapsed 4.8 s, "), std::string::npos) << lRun.mOutput;
        EXPECT_NE(lRun.mOutput.find("DRM Mode:\n"), std::string::npos) << lRun.mOutput;
        EXPECT_NE(lRun.mOutput.find(", 12 units sent, 2 passes, "), std::string::npos) << lRun.mOutput;
        EXPECT_EQ(lRun.mErrors, "");
        const std::string lJson = cDir.ReadFile("summary.json");
        EXPECT_NE(lJson.find(R"("units_sent":12,"datagrams":24,)"), std::string::npos) << lJson;
        EXPECT_TRUE(WaitFor([&] { return cDestination.Count() - liBefore == 24; })) << cDestination.Count() - liBefore;
    }
}

// Two feeds in one capture, the smaller first: the player plays the port
// with the most DCP datagrams, as the tools choose it, and only that feed.
TEST_F(PlayerCaptureRunTest, PortWithTheMostDcpDatagramsIsPlayed)
{
    if (access("/usr/bin/mergecap", X_OK) != 0) {
        GTEST_SKIP() << "mergecap is not installed (wireshark-common)";
    }
    // Three one-datagram units on 7002, two two-datagram units on 7001:
    // the datagrams decide, not the units.
    ASSERT_TRUE(WriteRecording(cDir.File("small.mdi"), MakeMdiUnits(3)));
    ASSERT_TRUE(WriteRecording(cDir.File("big.mdi"), MakeMdiUnits(2, 0, 0, {}, 1, 2400)));
    ASSERT_EQ(RunProgram(kBin + "/dcpcopy", {"small.mdi", "dcp.pcap.pft:small.pcap:127.0.0.1:7002"}), 0);
    ASSERT_EQ(RunProgram(kBin + "/dcpcopy", {"big.mdi", "dcp.pcap.pft:big.pcap:127.0.0.1:7001"}), 0);
    ASSERT_EQ(RunProgram("/usr/bin/mergecap", {"-a", "-F", "pcap", "-w", "both.pcap", "small.pcap", "big.pcap"}), 0);
    WriteText(cDir.File(kSettingsName), Settings("both.pcap", cDestination.Port()));
    PlayerRunRig lRig;
    const PlayerRun lRun = lRig.Run({"--loops", "1", "-q"});
    ASSERT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
    EXPECT_NE(lRun.mOutput.find(", 2 units sent, 1 pass, "), std::string::npos) << lRun.mOutput;
    EXPECT_TRUE(WaitFor([&] { return cDestination.Count() == 4; })) << cDestination.Count();
}

} // namespace
