#include "player/PlayerProgram.h"
#include "player/PlayerRunRig.h"
#include "support/NetNamespace.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The player's start-up without arguments and its command line, run
// in-process (PlayerRunRig) in a directory of its own, against the
// settings file and recording each case lays out. The input has no key:
// a failure that waits for one gets the end of input at once. What only
// the program shows (the wait for a key, the terminal, the exit itself) is
// in PlayerStartupTest.
namespace {

using playertest::kSettingsName;
using playertest::WriteText;

using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;

using playertest::kBanner;
using playertest::RealPath;
using playertest::Settings;

struct StartupCase {
    const char* mName;
    std::optional<std::string> mSettings; // none: no settings file
    bool mRecording;                      // "rec.mdi" holds a valid recording
    std::string mExpected;                // standard output after the banner
    std::string mCause = "";              // the line on standard error
};

class PlayerStartupRunTest : public ::testing::Test {
protected:
    void Lay(const StartupCase& aCase)
    {
        if (aCase.mSettings) {
            WriteText(cDir.File(kSettingsName), *aCase.mSettings);
        }
        if (aCase.mRecording) {
            ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6)));
        }
    }
    TempDir cDir;
};

// Each failure ends with its message on standard output, the line naming
// its cause on standard error, and the status of a set-up error (78, which
// the service unit does not restart on); the input is empty, so a failure
// that waits for a key gets the end of input at once.
TEST_F(PlayerStartupRunTest, EveryStartupFailureHasItsMessageCauseAndStatus)
{
    const std::string lMissingFile = "\n\tUnable to open MDI file\n";
    const std::string lLongName(83, 'n');  // 83 + 17 address characters > 99
    const std::string lFiftyTwo(52, 'r');  // fits the buffer, not a file address
    const std::string lSettingsFile = RealPath(cDir.Path()) + "/" + kSettingsName;
    const auto NoKey = [&](const char* apszKey) {
        return "the settings file \"" + lSettingsFile + "\" gives no " + apszKey + "= in its [Settings] section";
    };
    const std::string lPortRange = " is outside the ports 1025 to 65535 a destination may have";
    const std::string lMissingRecording =
        "the recording \"missing.mdi\" cannot be opened (missing.mdi): No such file or directory";
    const std::string lBlankOrColon = "\" holds a blank or a colon, which a DCP file address cannot take";
    const StartupCase kCases[] = {
        {"no settings file", std::nullopt, false, "Missing \"" + lSettingsFile + "\" file\n",
         "the settings file \"" + lSettingsFile + "\" cannot be read: No such file or directory"},
        {"empty settings file", "", false, "ERROR: Missing \"InputFileName\" setting\n", NoKey("InputFileName")},
        {"other section only", "[Other]\nInputFileName=rec.mdi\n", false,
         "ERROR: Missing \"InputFileName\" setting\n", NoKey("InputFileName")},
        {"InputFileName empty", Settings("", "127.0.0.1", "9998"), false,
         "ERROR: Missing \"InputFileName\" setting\n", NoKey("InputFileName")},
        {"DrmOutputAddress missing", "[Settings]\nInputFileName=rec.mdi\nDrmOutputPort=9998\n", false,
         "ERROR: Missing \"DrmOutputAddress\" setting\n", NoKey("DrmOutputAddress")},
        {"DrmOutputAddress empty", Settings("rec.mdi", "", "9998"), false,
         "ERROR: Missing \"DrmOutputAddress\" setting\n", NoKey("DrmOutputAddress")},
        {"DrmOutputPort missing", "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=127.0.0.1\n", false,
         "ERROR: Missing \"DrmOutputPort\" setting\n", NoKey("DrmOutputPort")},
        {"DrmOutputPort empty", Settings("rec.mdi", "127.0.0.1", ""), false,
         "ERROR: Missing \"DrmOutputPort\" setting\n", NoKey("DrmOutputPort")},
        {"DrmOutputPort -1 reads as missing", Settings("rec.mdi", "127.0.0.1", "-1"), false,
         "ERROR: Missing \"DrmOutputPort\" setting\n", NoKey("DrmOutputPort")},
        {"port 1024", Settings("rec.mdi", "127.0.0.1", "1024"), false,
         "ERROR: DRM IP PORT must be 1025<=DrmOutputPort<=65535, current value = 1024\n",
         "DrmOutputPort=1024" + lPortRange},
        {"port 65536", Settings("rec.mdi", "127.0.0.1", "65536"), false,
         "ERROR: DRM IP PORT must be 1025<=DrmOutputPort<=65535, current value = 65536\n",
         "DrmOutputPort=65536" + lPortRange},
        {"port not a number", Settings("rec.mdi", "127.0.0.1", "port"), false,
         "ERROR: DRM IP PORT must be 1025<=DrmOutputPort<=65535, current value = 0\n",
         "DrmOutputPort=port reads as 0, which" + lPortRange},
        {"negative port", Settings("rec.mdi", "127.0.0.1", "-5"), false,
         "ERROR: DRM IP PORT must be 1025<=DrmOutputPort<=65535, current value = -5\n",
         "DrmOutputPort=-5" + lPortRange},
        {"all three missing reports the first", "[Settings]\n", false,
         "ERROR: Missing \"InputFileName\" setting\n", NoKey("InputFileName")},
        // Accepted ports get as far as opening the missing recording.
        {"port 1025 accepted", Settings("missing.mdi", "127.0.0.1", "1025"), false,
         lMissingFile + "\nUnable to open port \"dcp.file.pft:missing.mdi:0:0\" : Error 10", lMissingRecording},
        {"port 65535 accepted", Settings("missing.mdi", "127.0.0.1", "65535"), false,
         lMissingFile + "\nUnable to open port \"dcp.file.pft:missing.mdi:0:0\" : Error 10", lMissingRecording},
        {"file name with a colon", Settings("C:rec.mdi", "127.0.0.1", "9998"), true,
         "\nUnable to open port \"dcp.file.pft:C:rec.mdi:0:0\" : Error 5", "the recording \"C:rec.mdi" + lBlankOrColon},
        {"file name with a blank", Settings("my rec.mdi", "127.0.0.1", "9998"), true,
         "\nUnable to open port \"dcp.file.pft:my rec.mdi:0:0\" : Error 5",
         "the recording \"my rec.mdi" + lBlankOrColon},
        {"file name over 51 characters", Settings(lFiftyTwo, "127.0.0.1", "9998"), false,
         "\nUnable to open port \"dcp.file.pft:" + lFiftyTwo + ":0:0\" : Error 5",
         "the recording \"" + lFiftyTwo +
             "\" has 52 characters, a DCP file address takes at most 51 (use a shorter name: with --config, a "
             "relative name is found beside the settings)"},
        {"file name too long for the address", Settings(lLongName, "127.0.0.1", "9998"), false,
         "ERROR: \"InputFileName\" setting is too long for a DCP address (at most 82 characters)\n",
         "InputFileName has 83 characters, a DCP address has room for 82"},
        {"a folder as the recording", Settings("folder", "127.0.0.1", "9998"), false,
         lMissingFile + "\nUnable to open port \"dcp.file.pft:folder:0:0\" : Error 10",
         "the recording \"folder\" cannot be opened (folder): Is a directory"},
        {"host name as destination", Settings("rec.mdi", "localhost", "9998"), true,
         "ERROR: \"DrmOutputAddress\" setting is not an IPv4 address in dotted-decimal form: \"localhost\"\n",
         "DrmOutputAddress=localhost: host names are not resolved, give a dotted address"},
    };
    for (const StartupCase& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::remove(cDir.File(kSettingsName).c_str());
        std::remove(cDir.File("rec.mdi").c_str());
        Lay(lCase);
        mkdir(cDir.File("folder").c_str(), 0700);
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run({});
        EXPECT_EQ(lRun.miStatus, 78);
        EXPECT_EQ(lRun.mOutput, kBanner + lCase.mExpected);
        EXPECT_EQ(lRun.mErrors, "mdiplayer: " + lCase.mCause + "\n");
    }
}

// A UDP socket on 127.0.0.1 that counts what arrives at its port.
class Listener {
public:
    explicit Listener(int aiPort)
    {
        cSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_port = htons(static_cast<uint16_t>(aiPort));
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        cbBound = cSocket >= 0 && bind(cSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0;
    }
    ~Listener()
    {
        if (cSocket >= 0) close(cSocket);
    }
    bool Bound() const { return cbBound; }
    int Datagrams()
    {
        int liCount = 0;
        char lcBuffer[2048];
        while (recv(cSocket, lcBuffer, sizeof lcBuffer, 0) >= 0) {
            ++liCount;
        }
        return liCount;
    }

private:
    int cSocket = -1;
    bool cbBound = false;
};

// Only the plain dotted-decimal form is a destination: everything else is
// refused before an interface is opened, so nothing is sent anywhere. The
// player runs in a network namespace of its own, where a misread address
// reaches nothing outside.
TEST_F(PlayerStartupRunTest, DestinationMustBeDottedDecimal)
{
    NetNamespaceResult lResult =
        RunTestInNetNamespace(NetNamespaceOptions{}, "PlayerStartupRunInside.DISABLED_DestinationMustBeDottedDecimal");
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mStdout << lResult.mStderr;
    EXPECT_NE(lResult.mStdout.find("[  PASSED  ] 1 test"), std::string::npos) << lResult.mStdout;
}

// Help and version end at once; a wrong command line ends with status 2
// before anything of a normal run, whatever else it holds.
TEST_F(PlayerStartupRunTest, CommandLineIsCheckedBeforeAnythingRuns)
{
    WriteText(cDir.File("plain.txt"), "");
    const struct {
        std::vector<std::string> mArguments;
        int mStatus;
        std::string mOutputStart;
        std::string mErrorStart;
    } kCases[] = {
        {{"--help"}, 0, "Usage: mdiplayer [options]\n", ""},
        {{"-h", "--loops", "0"}, 0, "Usage: mdiplayer [options]\n", ""},
        {{"--version"}, 0, "mdiplayer 1.0.0\n", ""},
        {{"-V"}, 0, "mdiplayer 1.0.0\n", ""},
        {{"--verbose"}, 2, "", "mdiplayer: unknown option '--verbose'\n"},
        {{"settings.ini"}, 2, "", "mdiplayer: unexpected argument 'settings.ini'\n"},
        {{"-q", "extra"}, 2, "", "mdiplayer: unexpected argument 'extra'\n"},
        {{"--loops"}, 2, "", "mdiplayer: option '--loops' needs a value\n"},
        // 0 passes: for ever, so the run goes on to look for its settings.
        {{"--loops", "0"}, 78, kBanner, "mdiplayer: the settings file \""},
        {{"--loops", "-1"}, 2, "", "mdiplayer: --loops: '-1' is not a number from 0 to 1000000000\n"},
        {{"--loops", "2x"}, 2, "", "mdiplayer: --loops: '2x' is not a number from 0 to 1000000000\n"},
        {{"--duration", "0"}, 2, "", "mdiplayer: --duration: '0' is no time at all\n"},
        {{"--duration", "-5"}, 2, "", "mdiplayer: --duration: '-5' is not a number of seconds\n"},
        {{"--duration", "1e99"}, 2, "", "mdiplayer: --duration: '1e99' is not a number of seconds\n"},
        // Decimal numbers only, as for the counts: no hex, no words, no blanks.
        {{"--loops", "0x2"}, 2, "", "mdiplayer: --loops: '0x2' is not a number from 0 to 1000000000\n"},
        {{"--duration", "0x1p1"}, 2, "", "mdiplayer: --duration: '0x1p1' is not a number of seconds\n"},
        {{"--duration", "0x10"}, 2, "", "mdiplayer: --duration: '0x10' is not a number of seconds\n"},
        {{"--duration", "inf"}, 2, "", "mdiplayer: --duration: 'inf' is not a number of seconds\n"},
        {{"--duration", "nan"}, 2, "", "mdiplayer: --duration: 'nan' is not a number of seconds\n"},
        {{"--duration", " 5"}, 2, "", "mdiplayer: --duration: ' 5' is not a number of seconds\n"},
        {{"--status", "1e"}, 2, "", "mdiplayer: --status: '1e' is not a number of seconds\n"},
        {{"--status", "."}, 2, "", "mdiplayer: --status: '.' is not a number of seconds\n"},
        {{"--status", "soon"}, 2, "", "mdiplayer: --status: 'soon' is not a number of seconds\n"},
        {{"--status", "0.0000001"}, 2, "", "mdiplayer: --status: '0.0000001' is no time at all\n"},
        {{"--probe-failures", "0"}, 2, "", "mdiplayer: --probe-failures: '0' is not a number from 1 to 1000\n"},
        {{"--trace-dir", "missing"}, 2, "", "mdiplayer: --trace-dir: 'missing' is not a directory\n"},
        {{"--trace-dir", "plain.txt"}, 2, "", "mdiplayer: --trace-dir: 'plain.txt' is not a directory\n"},
        {{"--json", "missing/summary.json"}, 2, "", "mdiplayer: --json: missing: No such file or directory\n"},
        {{"--json", "plain.txt/summary.json"}, 2, "", "mdiplayer: --json: plain.txt: not a directory\n"},
        {{"-j", "."}, 2, "", "mdiplayer: --json: .: is a directory\n"},
        {{"--config="}, 2, "", "mdiplayer: --config: the file name is empty\n"},
        {{"--live", "dcp.file.pft:rec.mdi:0:0"}, 2, "",
         "mdiplayer: --live: 'dcp.file.pft:rec.mdi:0:0' is no UDP address: a live feed is received over UDP\n"},
        {{"--live", "udp://any:9998"}, 2, "", "mdiplayer: --live: 'udp://any:9998' is no DCP address"},
        {{"--live-buffer", "2"}, 2, "", "mdiplayer: --live-buffer tunes a live feed: it needs --live\n"},
        {{"--return-after", "5", "-q"}, 2, "", "mdiplayer: --return-after tunes a live feed: it needs --live\n"},
        {{"--live", "dcp.udp.pft://any:9998", "--live-buffer", "0"}, 2, "",
         "mdiplayer: --live-buffer: '0' is not a number from 1 to 10\n"},
        {{"--live", "dcp.udp.pft://any:9998", "--fallback-after", "50"}, 2, "",
         "mdiplayer: --fallback-after: '50' is not a number from 100 to 5000\n"},
        {{"--live", "dcp.udp.pft://any:9998", "--loops", "1"}, 2, "",
         "mdiplayer: --loops counts passes of the recording: with --live, use --duration\n"},
    };
    for (const auto& lCase : kCases) {
        std::string lLine;
        for (const std::string& lArgument : lCase.mArguments) {
            lLine += lArgument + " ";
        }
        SCOPED_TRACE(lLine);
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run(lCase.mArguments);
        EXPECT_EQ(lRun.miStatus, lCase.mStatus);
        EXPECT_EQ(lRun.mOutput.substr(0, lCase.mOutputStart.size()), lCase.mOutputStart);
        EXPECT_EQ(lRun.mErrors.substr(0, lCase.mErrorStart.size()), lCase.mErrorStart);
        if (lCase.mStatus == 2) {
            EXPECT_EQ(lRun.mOutput, "") << "nothing of a normal run";
        }
    }
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

using PlayerStartupRunInside = PlayerStartupRunTest;

TEST_F(PlayerStartupRunInside, DISABLED_DestinationMustBeDottedDecimal)
{
    if (!InsideNetNamespace()) {
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";
    }
    constexpr int kPort = 9998;
    constexpr int kOtherPort = 7071;
    const std::string kRefused[] = {
        "::1",                // IPv6: would go to 0.0.0.1
        "10",                 // one number: would go to 0.0.0.10
        "127.1",              // short forms
        "127.0.1",
        "127.0.0.010",        // a leading zero reads as octal elsewhere
        "127.000.0.1",
        "0127.0.0.1",
        "127.0.0.1:7071",     // a port of its own would override DrmOutputPort
        "127.0.0.1.",
        ".127.0.0.1",
        "127..0.1",
        "127.0.0.1.5",
        "256.0.0.1",
        "127.0.0.256",
        "1270.0.0.1",
        "127.0.0.-1",
        "+127.0.0.1",
        "0x7f.0.0.1",
        "127.0.0.1/8",
        "127.0. 0.1",         // a blank inside (blanks around are trimmed)
        "localhost",
        "1234567890123456",   // longer than the transport takes
        std::string(85, '1'), // too long for a DCP address
    };
    Listener lDestination(kPort);
    Listener lOther(kOtherPort);
    ASSERT_TRUE(lDestination.Bound() && lOther.Bound());
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6)));
    for (const std::string& lAddress : kRefused) {
        SCOPED_TRACE(lAddress);
        WriteText(cDir.File(kSettingsName), Settings("rec.mdi", lAddress, std::to_string(kPort)));
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run({});
        EXPECT_EQ(lRun.miStatus, 78);
        EXPECT_EQ(lRun.mOutput, kBanner + "ERROR: \"DrmOutputAddress\" setting is not an IPv4 address in "
                                              "dotted-decimal form: \"" + lAddress + "\"\n");
        const std::string lCause = lAddress == "localhost"
                                       ? ": host names are not resolved, give a dotted address"
                                       : " is not four numbers of 0 to 255 joined by dots";
        EXPECT_EQ(lRun.mErrors, "mdiplayer: DrmOutputAddress=" + lAddress + lCause + "\n");
        EXPECT_EQ(lDestination.Datagrams() + lOther.Datagrams(), 0);
    }
}

} // namespace
