#include "player/PlayerRunRig.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The player's options, run in-process (PlayerRunRig), in a directory of
// its own, playing to a counting socket on loopback.
namespace {

using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;

const char* const kSettingsName = "VANTREL Ondolix.ini";

std::vector<std::string> Lines(const std::string& aText)
{
    std::vector<std::string> lLines;
    size_t liuStart = 0;
    for (size_t liuEnd; (liuEnd = aText.find('\n', liuStart)) != std::string::npos; liuStart = liuEnd + 1) {
        lLines.push_back(aText.substr(liuStart, liuEnd - liuStart));
    }
    if (liuStart < aText.size()) {
        lLines.push_back(aText.substr(liuStart));
    }
    return lLines;
}

const std::regex kSummary(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Summary: file (.+), destination (\S+), (\d+) units? sent, )"
                          R"((\d+) pass(es)?, elapsed (\d+\.\d) s, ended (.+); (\d+) datagrams?, (\d+) bytes?, )"
                          R"((\d+) failed sends?, (\d+) late units?)");

class PlayerOptionsRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(cDestination.Port(), 1024);
        ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(3)));
        std::ofstream(cDir.File(kSettingsName), std::ios::binary)
            << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort="
            << cDestination.Port() << "\n";
    }

    TempDir cDir;
    UdpCounter cDestination;
};

// "-" puts the JSON on standard output after the summary line; a file that
// cannot be written when the run ends makes a good run a failure.
TEST_F(PlayerOptionsRunTest, JsonGoesToStandardOutputOrFailsTheRun)
{
    {
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run({"--loops", "1", "-j", "-"});
        EXPECT_EQ(lRun.miStatus, 0);
        const std::vector<std::string> lLines = Lines(lRun.mOutput);
        ASSERT_GE(lLines.size(), 2u);
        EXPECT_TRUE(std::regex_match(lLines[lLines.size() - 2], kSummary)) << lRun.mOutput;
        EXPECT_EQ(lLines.back().rfind("{\"file\":\"rec.mdi\",", 0), 0u) << lLines.back();
        EXPECT_NE(lLines.back().find("\"ended\":\"passes\""), std::string::npos) << lLines.back();
    }
    {
        ASSERT_EQ(mkdir(cDir.File("gone").c_str(), 0700), 0);
        PlayerRunRig lRig;
        // The folder goes while the playout runs.
        bool lbRemoved = false;
        lRig.mClock.mOnTime = [&](uint64_t) {
            if (!lbRemoved) {
                lbRemoved = rmdir(cDir.File("gone").c_str()) == 0;
            }
        };
        const PlayerRun lRun = lRig.Run({"--loops", "1", "-q", "-j", "gone/summary.json"});
        EXPECT_TRUE(lbRemoved);
        EXPECT_NE(lRun.mOutput.find("DRM Mode:"), std::string::npos) << lRun.mOutput;
        EXPECT_EQ(lRun.miStatus, 1);
        EXPECT_NE(lRun.mOutput.find("ended after 1 pass; "), std::string::npos) << lRun.mOutput;
        EXPECT_NE(lRun.mErrors.find("mdiplayer: the summary could not be written: " + cDir.File("gone") +
                                    "/summary.json: No such file or directory\n"),
                  std::string::npos)
            << lRun.mErrors;
    }
}

} // namespace
