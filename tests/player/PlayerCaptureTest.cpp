#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// A packet capture given to the player as its recording: what tcpdump
// caught of a feed is played again, its units in capture order, paced on
// the 400 ms grid, looped like a recording.
namespace {

const std::string kBin = TEST_BIN_DIR;
const char* const kSettingsName = "VANTREL Ondolix.ini";
constexpr int kTimeoutMs = 30000;

void WriteText(const std::string& aPath, const std::string& aText)
{
    std::ofstream(aPath, std::ios::binary) << aText;
}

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

class PlayerCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(cDestination.Port(), 1024); }

    TempDir cDir;
    UdpCounter cDestination;
};

// Three units of 2.4 kB (two fragments each) captured on a port of their
// own, as a classic pcap and as pcapng: two passes send six units, twelve
// datagrams, one unit per 400 ms.
TEST_F(PlayerCaptureTest, CaptureIsPlayedAsARecording)
{
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(3, 0, 0, {}, 1, 2400)));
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
        PlayerProcess lPlayer;
        const auto lStart = std::chrono::steady_clock::now();
        ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer", {"--loops", "2", "-q", "-j", "summary.json"}));
        lPlayer.CloseInput();
        ASSERT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
        const auto lMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lStart).count();
        // Six sends 400 ms apart, the last with its 400 ms on air.
        EXPECT_GE(lMs, 6 * 400);
        EXPECT_NE(lPlayer.Output().find("DRM Mode:\n"), std::string::npos) << lPlayer.Output();
        EXPECT_NE(lPlayer.Output().find(", 6 units sent, 2 passes, "), std::string::npos) << lPlayer.Output();
        EXPECT_EQ(lPlayer.Errors(), "");
        const std::string lJson = cDir.ReadFile("summary.json");
        EXPECT_NE(lJson.find(R"("units_sent":6,"datagrams":12,)"), std::string::npos) << lJson;
        EXPECT_EQ(cDestination.Count() - liBefore, 12);
    }
}

// A capture that yields no unit is an unusable recording: the port line
// of a recording that cannot be opened, the cause on standard error, the
// status the service does not restart on, and nothing sent.
TEST_F(PlayerCaptureTest, CaptureWithoutUnitsIsRefusedWithItsCause)
{
    // A pcap header and nothing after it.
    const std::string lHeader("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\0\0\0\0\0\0\0\0\xff\xff\0\0\x01\0\0\0", 24);
    WriteText(cDir.File("empty.pcap"), lHeader);
    WriteText(cDir.File(kSettingsName), Settings("empty.pcap", cDestination.Port()));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer"));
    lPlayer.CloseInput();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 78);
    EXPECT_NE(lPlayer.Output().find("\nUnable to open port \"dcp.file.pft:empty.pcap:0:0\" : Error 10"),
              std::string::npos)
        << lPlayer.Output();
    EXPECT_EQ(lPlayer.Errors(),
              "mdiplayer: the capture \"empty.pcap\" cannot be played: it holds no UDP datagram that is DCP (AF or "
              "PF)\n");
    EXPECT_EQ(cDestination.Count(), 0);
}

// A file that is neither a recording nor a capture yields no unit within
// the wait a recording's first unit may take: the time-out's lines stay as
// they are, and the run ends there as an unusable recording, with the file
// layer's last word as its cause.
TEST_F(PlayerCaptureTest, FileWithoutUnitsFailsAfterTheFirstWait)
{
    WriteText(cDir.File("text.mdi"), "hello\n");
    WriteText(cDir.File(kSettingsName), Settings("text.mdi", cDestination.Port()));
    PlayerProcess lPlayer;
    const auto lStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer"));
    lPlayer.CloseInput();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 78);
    EXPECT_GE(std::chrono::steady_clock::now() - lStart, std::chrono::seconds(6));
    const std::string lEnd = "TIME_OUT on ciSemaphore->obtain\n\nTimeOutMDI";
    ASSERT_GE(lPlayer.Output().size(), lEnd.size());
    EXPECT_EQ(lPlayer.Output().substr(lPlayer.Output().size() - lEnd.size()), lEnd) << lPlayer.Output();
    EXPECT_EQ(lPlayer.Errors(), "mdiplayer: no MDI unit came from \"text.mdi\" in 6 s: MDI File is too short (6).\n");
    EXPECT_EQ(cDestination.Count(), 0);
}

// Two feeds in one capture, the smaller first: the player plays the port
// with the most DCP datagrams, as the tools choose it, and only that feed.
TEST_F(PlayerCaptureTest, PortWithTheMostDcpDatagramsIsPlayed)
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
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer", {"--loops", "1", "-q"}));
    lPlayer.CloseInput();
    ASSERT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    EXPECT_NE(lPlayer.Output().find(", 2 units sent, 1 pass, "), std::string::npos) << lPlayer.Output();
    EXPECT_EQ(cDestination.Count(), 4);
}

} // namespace
