#include "player/PlayerProgram.h"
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

// Packet captures the player cannot play, through the program: the cause,
// the status and nothing sent. Captures that play are run in-process
// (PlayerCaptureRunTest).
namespace {

using playertest::kBin;
using playertest::kSettingsName;
using playertest::kTimeoutMs;
using playertest::WriteText;


std::string Settings(const std::string& aFile, int aiPort)
{
    return "[Settings]\nInputFileName=" + aFile + "\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" +
           std::to_string(aiPort) + "\n";
}

class PlayerCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(cDestination.Port(), 1024); }

    TempDir cDir;
    UdpCounter cDestination;
};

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

} // namespace
