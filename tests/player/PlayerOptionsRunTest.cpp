#include "player/PlayerProgram.h"
#include "player/PlayerRunRig.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The player's options, run in-process (PlayerRunRig), in a directory of
// its own, playing to a counting socket on loopback.
namespace {

using playertest::kSettingsName;
using playertest::WriteText;

using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;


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

std::string Settings(const std::string& aFile, const std::string& aAddress, int aiPort)
{
    return "[Settings]\nInputFileName=" + aFile + "\nDrmOutputAddress=" + aAddress +
           "\nDrmOutputPort=" + std::to_string(aiPort) + "\n";
}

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

// With --config the settings come from elsewhere, and a relative
// InputFileName is found beside them, not in the current directory.
TEST_F(PlayerOptionsRunTest, ConfigFileElsewhereFindsItsRecordingBesideIt)
{
    ASSERT_EQ(mkdir(cDir.File("feed one").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(cDir.File("other").c_str(), 0700), 0);
    ASSERT_TRUE(WriteRecording(cDir.File("feed one/rec.mdi"), MakeMdiUnits(3)));
    ASSERT_TRUE(WriteRecording(cDir.File("other/absolute.mdi"), MakeMdiUnits(3)));
    // The fixture's recording is not the one played.
    std::remove(cDir.File("rec.mdi").c_str());
    WriteText(cDir.File("feed one/feed.ini"), Settings("rec.mdi", "127.0.0.1", cDestination.Port()));
    WriteText(cDir.File("feed one/absolute.ini"),
              Settings(cDir.File("other/absolute.mdi"), "127.0.0.1", cDestination.Port()));
    // The same name is not in the folder of this one.
    WriteText(cDir.File("other/elsewhere.ini"), Settings("rec.mdi", "127.0.0.1", cDestination.Port()));
    const struct {
        const char* mName;
        std::string mConfig;
        int mStatus;
        std::string mEnd; // end of the summary line's file part, or of the failure
    } kCases[] = {
        {"relative path", "feed one/feed.ini", 0, "file feed one/rec.mdi,"},
        {"absolute path", cDir.File("feed one/feed.ini"), 0, "file " + cDir.File("feed one/rec.mdi") + ","},
        {"absolute InputFileName", "feed one/absolute.ini", 0, "file " + cDir.File("other/absolute.mdi") + ","},
        {"not beside it", "other/elsewhere.ini", 78,
         "ended by a failure: Unable to open port \"dcp.file.pft:rec.mdi:0:0\" : Error 10"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        const int liBefore = cDestination.Count();
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run({"-c", lCase.mConfig, "--loops", "1", "-q"});
        EXPECT_EQ(lRun.miStatus, lCase.mStatus);
        EXPECT_NE(lRun.mOutput.find(lCase.mEnd), std::string::npos) << lRun.mOutput;
        const int liSent = lCase.mStatus == 0 ? 3 : 0;
        EXPECT_TRUE(WaitFor([&] { return cDestination.Count() - liBefore == liSent; }))
            << cDestination.Count() - liBefore;
    }
    EXPECT_FALSE(cDir.Exists("rec.mdi"));
}

} // namespace
