#include "player/PlayerProgram.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The player run without arguments in a directory of its own, against the
// settings file and recording each case lays out. The tables of start-up
// failures and of the command line run in-process (PlayerStartupRunTest).
namespace {

using playertest::kPlayer;
using playertest::kSettingsName;
using playertest::kTimeoutMs;
using playertest::WriteText;

using playertest::kBanner;
using playertest::RealPath;
using playertest::Settings;

class PlayerStartupTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// The settings file is read only when it is a regular file of at most
// 64 KiB: a FIFO would hang start-up, a link to a device would read without
// end. A link to a regular file is read as usual.
TEST_F(PlayerStartupTest, SettingsFileMustBeASmallRegularFile)
{
    const std::string lPath = RealPath(cDir.Path()) + "/" + kSettingsName;
    const std::string lSettings = Settings("missing.mdi", "127.0.0.1", "9998");
    WriteText(cDir.File("real.ini"), lSettings);
    WriteText(cDir.File("large.ini"), lSettings + std::string(64 * 1024, ' '));
    const std::string lNotRegular = "the settings file \"" + lPath + "\" is unusable: not a regular file";
    const struct {
        const char* mName;
        std::function<bool()> mLay;
        std::string mExpected;
        std::string mCause;
    } kCases[] = {
        {"FIFO", [&] { return mkfifo(kSettingsName, 0600) == 0; },
         "ERROR: Unusable \"" + lPath + "\" file: not a regular file\n", lNotRegular},
        {"link to /dev/zero", [&] { return symlink("/dev/zero", kSettingsName) == 0; },
         "ERROR: Unusable \"" + lPath + "\" file: not a regular file\n", lNotRegular},
        {"link to /dev/urandom", [&] { return symlink("/dev/urandom", kSettingsName) == 0; },
         "ERROR: Unusable \"" + lPath + "\" file: not a regular file\n", lNotRegular},
        {"directory", [&] { return mkdir(kSettingsName, 0700) == 0; },
         "ERROR: Unusable \"" + lPath + "\" file: not a regular file\n", lNotRegular},
        {"larger than 64 KiB", [&] { return symlink("large.ini", kSettingsName) == 0; },
         "ERROR: Unusable \"" + lPath + "\" file: larger than 65536 bytes\n",
         "the settings file \"" + lPath + "\" is unusable: larger than 65536 bytes"},
        {"link to a regular file", [&] { return symlink("real.ini", kSettingsName) == 0; },
         "\n\tUnable to open MDI file\n\nUnable to open port \"dcp.file.pft:missing.mdi:0:0\" : Error 10",
         "the recording \"missing.mdi\" cannot be opened (missing.mdi): No such file or directory"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::remove(kSettingsName);
        ASSERT_TRUE(lCase.mLay());
        PlayerProcess lPlayer;
        ASSERT_TRUE(lPlayer.Start(kPlayer));
        lPlayer.CloseInput();
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 78);
        EXPECT_EQ(lPlayer.Output(), kBanner + lCase.mExpected);
        EXPECT_EQ(lPlayer.Errors(), "mdiplayer: " + lCase.mCause + "\n");
    }
    std::remove(kSettingsName);
}

TEST_F(PlayerStartupTest, RemovedCurrentDirectoryIsReported)
{
    ASSERT_EQ(mkdir("gone", 0700), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir(cDir.File("gone").c_str()), 0);
    PlayerProcess lPlayer;
    bool lbStarted = lPlayer.Start(kPlayer);
    ASSERT_EQ(chdir(cDir.Path().c_str()), 0);
    ASSERT_TRUE(lbStarted);
    lPlayer.CloseInput();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 78);
    EXPECT_EQ(lPlayer.Output(), kBanner + "Unable to find currentDirectory\n");
    EXPECT_EQ(lPlayer.Errors(), "mdiplayer: the current directory cannot be read: No such file or directory\n");
}

TEST_F(PlayerStartupTest, SettingsAreReadTheProfileWay)
{
    // Names without regard to case, blanks trimmed, the first key counts;
    // the player then fails on the missing recording named by the setting.
    WriteText(cDir.File(kSettingsName), "; player settings\r\n"
                                        "[ settings ]\r\n"
                                        "  inputfilename =  first.mdi  \r\n"
                                        "INPUTFILENAME=second.mdi\r\n"
                                        "DrmOutputAddress = 127.0.0.1\r\n"
                                        "drmoutputport = 9998\r\n");
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer));
    lPlayer.CloseInput();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 78);
    EXPECT_EQ(lPlayer.Output(),
              kBanner + "\n\tUnable to open MDI file\n\nUnable to open port \"dcp.file.pft:first.mdi:0:0\" : Error 10");
}

// A failure that waits for a key really waits: the program is still there
// until a key comes, and any key ends it.
TEST_F(PlayerStartupTest, FailuresWaitForAKey)
{
    const struct {
        const char* mName;
        std::optional<std::string> mSettings;
        std::string mMessageEnd;
    } kCases[] = {
        {"missing settings file", std::nullopt, " file\n"},
        {"bad port", Settings("rec.mdi", "127.0.0.1", "80"), "current value = 80\n"},
        {"open failure", Settings("missing.mdi", "127.0.0.1", "9998"), ": Error 10"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::remove(cDir.File(kSettingsName).c_str());
        if (lCase.mSettings) {
            WriteText(cDir.File(kSettingsName), *lCase.mSettings);
        }
        PlayerProcess lPlayer;
        ASSERT_TRUE(lPlayer.Start(kPlayer));
        ASSERT_TRUE(lPlayer.WaitForOutput(lCase.mMessageEnd, kTimeoutMs));
        usleep(300000);
        EXPECT_TRUE(lPlayer.Running()) << "ended without a key";
        lPlayer.Send("x");
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 78);
        EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
    }
}

// On a terminal the key is read without echo and the terminal is restored
// however the program ends.
TEST_F(PlayerStartupTest, TerminalIsRawWhileWaitingAndRestoredAfter)
{
    const struct {
        const char* mName;
        int mSignal; // 0: a key ends the wait
        int mStatus;
    } kCases[] = {
        {"key", 0, 78},
        {"SIGTERM", SIGTERM, 0},
        {"SIGINT", SIGINT, 0},
        {"SIGHUP", SIGHUP, 0},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        PlayerProcess lPlayer;
        if (!lPlayer.Start(kPlayer, {}, PlayerProcess::Input::TERMINAL)) {
            GTEST_SKIP() << "no pseudo terminal available";
        }
        ASSERT_TRUE(lPlayer.WaitForOutput(" file\n", kTimeoutMs));
        EXPECT_EQ(lPlayer.TerminalLocalFlags(), 0u) << "echo or line mode left on";
        if (lCase.mSignal != 0) {
            lPlayer.Signal(lCase.mSignal);
        } else {
            lPlayer.Send("k");
        }
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), lCase.mStatus);
        EXPECT_EQ(lPlayer.TerminalLocalFlags(), static_cast<unsigned>(ECHO | ICANON));
        EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
    }
}

} // namespace
