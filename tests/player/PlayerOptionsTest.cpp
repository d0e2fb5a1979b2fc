#include "player/PlayerProgram.h"
#include "player/PlayerRunRig.h"
#include "support/NetNamespace.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The player's options, through the program, in a directory of its own,
// playing to a counting socket on loopback.
namespace {

using playertest::kPlayer;
using playertest::kSettingsName;
using playertest::kTimeoutMs;
using playertest::WriteText;


std::string Settings(const std::string& aFile, const std::string& aAddress, int aiPort)
{
    return "[Settings]\nInputFileName=" + aFile + "\nDrmOutputAddress=" + aAddress +
           "\nDrmOutputPort=" + std::to_string(aiPort) + "\n";
}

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

size_t Count(const std::string& aText, const std::string& aPart)
{
    size_t liuCount = 0;
    for (size_t liuAt = aText.find(aPart); liuAt != std::string::npos; liuAt = aText.find(aPart, liuAt + 1)) {
        ++liuCount;
    }
    return liuCount;
}

// "2026-01-31 23:59:59 Summary: ..." with the time at its start.
const std::regex kSummary(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Summary: file (.+), destination (\S+), (\d+) units? sent, )"
                          R"((\d+) pass(es)?, elapsed (\d+\.\d) s, ended (.+); (\d+) datagrams?, (\d+) bytes?, )"
                          R"((\d+) failed sends?, (\d+) late units?)");
const std::regex kStatus(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Status: (\d+) units? sent, (\d+) pass(es)?, )"
                         R"(elapsed (\d+\.\d) s, destination (\S+), probe (.+))");

class PlayerOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(cDestination.Port(), 1024); }

    void LayOut(size_t aiuUnits, uint8_t aFirstIdentity = 0)
    {
        ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(aiuUnits, aFirstIdentity)));
        WriteText(cDir.File(kSettingsName), Settings("rec.mdi", "127.0.0.1", cDestination.Port()));
    }

    TempDir cDir;
    UdpCounter cDestination;
};

// However the program ends, its last line is the summary, and the JSON file
// says the same. Units are small, so each is one datagram. The endings by
// --duration and q, and the status lines, are tested in-process
// (PlayoutLimitsTest); here the passes of a real recording (in-process, on
// the playout's own time) and the program's own: a signal, a failure at
// start-up.
TEST_F(PlayerOptionsTest, EveryEndingHasItsSummaryLineAndJson)
{
    const struct {
        const char* mName;
        std::vector<std::string> mArguments;
        std::function<void(PlayerProcess&)> mEnd; // null: the player ends by itself
        int mStatus;
        int miUnitsMin, miUnitsMax;
        long mlMinMs; // the run lasts at least this long
        std::string mHow;
        std::string mJsonEnd;
        int miStatusLines; // at least this many, each with the probe state
    } kCases[] = {
        // Identities 1, 2, 0: the first pass sends one unit, the second three.
        // A loopback destination is never probed.
        {"two passes", {"--loops", "2", "--status", "0.5"}, nullptr, 0, 4, 4, 1600, "after 2 passes",
         R"("ended":"passes")", 1},
        {"SIGTERM", {"--status", "60"}, [](PlayerProcess& aPlayer) { aPlayer.Signal(SIGTERM); }, 0, 1, 99, 0,
         "by SIGTERM", R"("ended":"signal","detail":"SIGTERM")", 0},
        // The failure's cause in words follows its message.
        {"start-up failure", {"-c", "missing.ini"}, nullptr, 78, 0, 0, 0,
         "by a failure: Missing \"missing.ini\" file (the settings file \"missing.ini\" cannot be read: No such "
         "file or directory)",
         R"x("ended":"failure","detail":"Missing \"missing.ini\" file (the settings file \"missing.ini\" cannot be )x"
         R"x(read: No such file or directory)","exit_status":78)x",
         0},
    };
    LayOut(3, 1);
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::remove(cDir.File("summary.json").c_str());
        const int liBefore = cDestination.Count();
        std::vector<std::string> lArguments = lCase.mArguments;
        lArguments.insert(lArguments.end(), {"-j", "summary.json"});
        int liStatus = -1;
        std::string lOutput;
        std::string lErrors;
        long lMs = 0;
        if (!lCase.mEnd && lCase.mStatus == 0) {
            // A run that ends by itself plays in-process, on the playout's
            // own time (PlayerRunRig).
            player_run_rig::PlayerRunRig lRig;
            const player_run_rig::PlayerRun lRun = lRig.Run(lArguments);
            liStatus = lRun.miStatus;
            lOutput = lRun.mOutput;
            lErrors = lRun.mErrors;
            lMs = static_cast<long>(lRig.mClock.SinceStartMs());
            // The datagrams of the run's end are on their way.
            WaitFor([&] { return cDestination.Count() - liBefore >= lCase.miUnitsMin; });
        } else {
            PlayerProcess lPlayer;
            const auto lStart = std::chrono::steady_clock::now();
            ASSERT_TRUE(lPlayer.Start(kPlayer, lArguments));
            if (lCase.mEnd) {
                ASSERT_TRUE(lPlayer.WaitForOutput("DRM Mode:", kTimeoutMs));
                while (cDestination.Count() == liBefore && lPlayer.Running()) {
                    usleep(10000);
                }
                lCase.mEnd(lPlayer);
            } else {
                lPlayer.CloseInput();
            }
            liStatus = lPlayer.Wait(kTimeoutMs);
            lMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lStart)
                      .count();
            EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
            lOutput = lPlayer.Output();
            lErrors = lPlayer.Errors();
        }
        EXPECT_EQ(liStatus, lCase.mStatus);
        EXPECT_GE(lMs, lCase.mlMinMs);

        const std::vector<std::string> lLines = Lines(lOutput);
        ASSERT_FALSE(lLines.empty());
        EXPECT_EQ(Count(lOutput, "Summary:"), 1u) << lOutput;
        int liStatusLines = 0;
        for (const std::string& lLine : lLines) {
            std::smatch lMatch;
            if (std::regex_match(lLine, lMatch, kStatus)) {
                ++liStatusLines;
                EXPECT_EQ(lMatch[6], "not probed");
            }
        }
        EXPECT_GE(liStatusLines, lCase.miStatusLines) << lOutput;
        std::smatch lMatch;
        ASSERT_TRUE(std::regex_match(lLines.back(), lMatch, kSummary)) << lLines.back();
        const int liSent = std::stoi(lMatch[3]);
        EXPECT_GE(liSent, lCase.miUnitsMin);
        EXPECT_LE(liSent, lCase.miUnitsMax);
        EXPECT_EQ(lMatch[7], lCase.mHow);
        if (lCase.mStatus == 0) {
            EXPECT_EQ(lMatch[1], "rec.mdi");
            EXPECT_EQ(lMatch[2], "127.0.0.1:" + std::to_string(cDestination.Port()));
            // What the summary counts really arrived, one datagram a unit.
            EXPECT_EQ(cDestination.Count() - liBefore, liSent);
            EXPECT_EQ(std::stoi(lMatch[8]), liSent);
            EXPECT_GT(std::stoi(lMatch[9]), 100 * liSent);
            EXPECT_EQ(lMatch[10], "0");
        }

        const std::string lJson = cDir.ReadFile("summary.json");
        EXPECT_EQ(lJson.front(), '{');
        EXPECT_EQ(lJson.substr(lJson.size() - 2), "}\n");
        EXPECT_NE(lJson.find(lCase.mJsonEnd), std::string::npos) << lJson;
        EXPECT_NE(lJson.find("\"units_sent\":" + std::to_string(liSent) + ",\"datagrams\":" + lMatch[8].str() +
                             ",\"bytes\":" + lMatch[9].str() + ",\"failed_sends\":0,\"late_units\":"),
                  std::string::npos)
            << lJson;
        EXPECT_NE(lJson.find("\"exit_status\":" + std::to_string(lCase.mStatus) + ","), std::string::npos) << lJson;
        // A failure names its cause on standard error, nothing else does.
        EXPECT_EQ(lErrors.empty(), lCase.mStatus == 0) << lErrors;
    }
    // Written whole under another name, then renamed.
    size_t liuFiles = 0;
    for (const auto& lEntry : std::filesystem::directory_iterator(cDir.Path())) {
        (void)lEntry;
        ++liuFiles;
    }
    EXPECT_EQ(liuFiles, 3u) << "no temporary file is left beside summary.json";
}

// The summary never replaces the run's own recording or settings, named
// directly, through a link or as a hard link: the run is refused before
// anything is sent, and both files stay as they were.
TEST_F(PlayerOptionsTest, JsonIsNeverWrittenOverTheRecordingOrTheSettings)
{
    LayOut(3);
    const std::string lRecording = cDir.ReadFile("rec.mdi");
    const std::string lSettings = cDir.ReadFile(kSettingsName);
    ASSERT_EQ(symlink("rec.mdi", cDir.File("link.mdi").c_str()), 0);
    ASSERT_EQ(link(cDir.File(kSettingsName).c_str(), cDir.File("hard.ini").c_str()), 0);
    ASSERT_EQ(mkdir(cDir.File("conf").c_str(), 0700), 0);
    WriteText(cDir.File("conf/player.ini"), Settings("../rec.mdi", "127.0.0.1", cDestination.Port()));
    const struct {
        std::vector<std::string> mArguments;
        const char* mWhat;
    } kCases[] = {
        {{"-q", "-j", "rec.mdi", "--duration", "1"}, "rec.mdi' is the recording"},
        {{"-q", "-j", "link.mdi", "--loops", "1"}, "link.mdi' is the recording"},
        {{"-q", "-j", kSettingsName, "--duration", "1"}, "' is the settings file"},
        {{"-q", "-j", "hard.ini", "--loops", "1"}, "hard.ini' is the settings file"},
        {{"-q", "-j", "conf/player.ini", "--config", "conf/player.ini"}, "player.ini' is the settings file"},
        {{"-q", "-j", "rec.mdi", "--config", "conf/player.ini"}, "rec.mdi' is the recording"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mArguments[2]);
        PlayerProcess lPlayer;
        ASSERT_TRUE(lPlayer.Start(kPlayer, lCase.mArguments));
        lPlayer.CloseInput();
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 2);
        EXPECT_NE(lPlayer.Errors().find("mdiplayer: --json: "), std::string::npos) << lPlayer.Errors();
        EXPECT_NE(lPlayer.Errors().find(lCase.mWhat), std::string::npos) << lPlayer.Errors();
        EXPECT_EQ(cDir.ReadFile("rec.mdi"), lRecording);
        EXPECT_EQ(cDir.ReadFile(kSettingsName), lSettings);
        EXPECT_NE(cDir.ReadFile("conf/player.ini").find("[Settings]"), std::string::npos);
        struct stat lInfo {};
        EXPECT_TRUE(lstat(cDir.File("link.mdi").c_str(), &lInfo) == 0 && S_ISLNK(lInfo.st_mode));
    }
    EXPECT_EQ(cDestination.Count(), 0) << "nothing was sent";
}

// A fault in the recording writes a trace line: in the directory
// --trace-dir names, else in the current directory, also when the settings
// and the recording lie elsewhere.
// A send that fails writes a trace line; the player runs in a network
// namespace of its own, whose local routes the test takes away under it.
TEST_F(PlayerOptionsTest, ErrorTraceGoesWhereItIsSent)
{
    NetNamespaceResult lResult =
        RunTestInNetNamespace(NetNamespaceOptions{}, "PlayerOptionsInside.DISABLED_ErrorTraceGoesWhereItIsSent");
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mStdout << lResult.mStderr;
    EXPECT_NE(lResult.mStdout.find("[  PASSED  ] 1 test"), std::string::npos) << lResult.mStdout;
}

using PlayerOptionsInside = PlayerOptionsTest;

TEST_F(PlayerOptionsInside, DISABLED_ErrorTraceGoesWhereItIsSent)
{
    if (!InsideNetNamespace()) {
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";
    }
    ASSERT_EQ(mkdir(cDir.File("traces").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(cDir.File("feed").c_str(), 0700), 0);
    ASSERT_TRUE(WriteRecording(cDir.File("feed/rec.mdi"), MakeMdiUnits(12)));
    // Our own address: never probed, so only the failed send ends the run.
    WriteText(cDir.File("feed/feed.ini"), Settings("rec.mdi", "127.0.0.1", cDestination.Port()));
    const struct {
        const char* mName;
        std::vector<std::string> mExtra;
        std::string mTrace;
    } kCases[] = {
        {"--trace-dir", {"--trace-dir", "traces"}, "traces/ERR_SYS.tra"},
        {"current directory", {}, "ERR_SYS.tra"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        for (const char* lpszName : {"traces/ERR_SYS.tra", "ERR_SYS.tra", "feed/ERR_SYS.tra"}) {
            std::remove(cDir.File(lpszName).c_str());
        }
        std::vector<std::string> lArguments = {"-c", "feed/feed.ini", "-q"};
        lArguments.insert(lArguments.end(), lCase.mExtra.begin(), lCase.mExtra.end());
        const int liBefore = cDestination.Count();
        PlayerProcess lPlayer;
        ASSERT_TRUE(lPlayer.Start(kPlayer, lArguments));
        const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (cDestination.Count() < liBefore + 2 && std::chrono::steady_clock::now() < lDeadline) {
            usleep(20000);
        }
        ASSERT_GE(cDestination.Count(), liBefore + 2) << lPlayer.Output();
        // Without its local routes the next send fails with ENETUNREACH.
        ASSERT_EQ(std::system("ip route del local 127.0.0.1 table local && "
                              "ip route del local 127.0.0.0/8 table local"),
                  0);
        lPlayer.CloseInput(); // the failure's key wait ends at once
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 1) << lPlayer.Output();
        // The routes back, in the order the kernel needs them.
        ASSERT_EQ(std::system("ip route replace local 127.0.0.1 dev lo table local proto kernel scope host "
                              "src 127.0.0.1 && "
                              "ip route replace local 127.0.0.0/8 dev lo table local proto kernel scope host "
                              "src 127.0.0.1"),
                  0);
        EXPECT_NE(cDir.ReadFile(lCase.mTrace).find("send to socket failed. Error: 101"), std::string::npos)
            << lPlayer.Output();
        // The cause in words, and the send that failed counted.
        EXPECT_NE(lPlayer.Errors().find("mdiplayer: sending to 127.0.0.1:" + std::to_string(cDestination.Port()) +
                                        " failed: Network is unreachable (101)\n"),
                  std::string::npos)
            << lPlayer.Errors();
        // One, or two when the next unit was queued before the failure was
        // read (a slow machine).
        EXPECT_TRUE(lPlayer.Output().find(", 1 failed send, ") != std::string::npos ||
                    lPlayer.Output().find(", 2 failed sends, ") != std::string::npos)
            << lPlayer.Output();
        for (const char* lpszName : {"traces/ERR_SYS.tra", "ERR_SYS.tra", "feed/ERR_SYS.tra"}) {
            EXPECT_EQ(cDir.Exists(lpszName), lCase.mTrace == lpszName) << lpszName;
        }
        EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
    }
}

} // namespace
