#include "player/PlayerProgram.h"
#include "player/PlayerRunRig.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"
#include "support/UnitReceiver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

// The player with several outputs, run in-process (PlayerRunRig): each
// destination gets every unit over its own stack, and the command line
// refuses what the player cannot send to.
namespace {

using playertest::kSettingsName;

using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;


void WriteSettings(const TempDir& aDir, const std::string& aAddress, int aiPort)
{
    std::ofstream(aDir.File(kSettingsName), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=" << aiPort << "\n";
}

class PlayerOutputsRunTest : public ::testing::Test {
protected:
    TempDir cDir;
    PlayerRunRig cRig;
};

// The settings output and two more, one without PFT: each receiver gets
// every unit, numbered 0, 1, 2, ... and the summary and the JSON give each
// output its own figures.
TEST_F(PlayerOutputsRunTest, EveryOutputReceivesEveryUnit)
{
    const struct {
        const char* mScheme;
        bool mbListed; // named by --output, not the settings file
    } kOutputs[] = {
        {"dcp.udp.pft", false},
        {"dcp.udp.pft", true},
        {"dcp.udp", true},
    };
    UnitReceiver lReceivers[3];
    std::vector<std::string> lArguments = {"--loops", "1", "-q", "-j", "summary.json"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(lReceivers[i].Open(kOutputs[i].mScheme));
        if (kOutputs[i].mbListed) {
            lArguments.push_back("--output");
            lArguments.push_back(std::string(kOutputs[i].mScheme) + "://127.0.0.1:" +
                                 std::to_string(lReceivers[i].Port()));
        } else {
            WriteSettings(cDir, "127.0.0.1", lReceivers[i].Port());
        }
    }
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6, 0, 70, {}, 1, 1200)));
    const PlayerRun lRun = cRig.Run(lArguments);
    EXPECT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
    const std::vector<uint32_t> lExpected = {0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lReceivers[i].Drain(lExpected.size()), lExpected);
    }
    const nlohmann::json lJson = nlohmann::json::parse(cDir.ReadFile("summary.json"));
    ASSERT_EQ(lJson["outputs"].size(), 3u) << lJson.dump();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& lOutput = lJson["outputs"][i];
        EXPECT_EQ(lOutput["address"].get<std::string>().rfind(std::string(kOutputs[i].mScheme) + "://", 0), 0u);
        EXPECT_EQ(lOutput["units_sent"], 6);
        // One datagram per unit without PFT, at least one with it.
        if (std::string(kOutputs[i].mScheme) == "dcp.udp") {
            EXPECT_EQ(lOutput["datagrams"], 6);
        } else {
            EXPECT_GE(lOutput["datagrams"].get<int>(), 6);
        }
        EXPECT_GT(lOutput["bytes"].get<int>(), 6 * 1200);
        EXPECT_EQ(lOutput["failed_sends"], 0);
        EXPECT_EQ(lOutput["late_units"], 0);
        EXPECT_EQ(lOutput["probe"], "not probed");
    }
    EXPECT_NE(lRun.mOutput.find("; output dcp.udp://127.0.0.1:" + std::to_string(lReceivers[2].Port()) +
                                    ": 6 units, 6 datagrams, "),
              std::string::npos)
        << lRun.mOutput;
}

// Each output's own FEC strength, spread and largest datagram: the
// project's receivers get every unit through them. How the fields look on
// the wire, and the spread in real time, PlayerOutputsTest shows.
TEST_F(PlayerOutputsRunTest, EveryUnitComesThroughEachOutputsOwnFec)
{
    const char* const kOptions[] = {"", "fec=3&spread=40&mtu=600", "fec=2&spread=300&mtu=600"};
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(4, 0, 0, {}, 1, 3000)));
    const std::vector<std::string> lBase = {"--loops", "1", "-q"};
    {
        UnitReceiver lReceivers[3];
        std::vector<std::string> lArguments = lBase;
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(lReceivers[i].Open("dcp.udp.pft"));
            if (*kOptions[i] == '\0') {
                WriteSettings(cDir, "127.0.0.1", lReceivers[i].Port());
            } else {
                lArguments.push_back("--output");
                lArguments.push_back("dcp.udp.pft://127.0.0.1:" + std::to_string(lReceivers[i].Port()) + "?" +
                                     kOptions[i]);
            }
        }
        const PlayerRun lRun = cRig.Run(lArguments);
        EXPECT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(kOptions[i]);
            EXPECT_EQ(lReceivers[i].Drain(4), (std::vector<uint32_t>{0, 1, 2, 3}));
        }
    }
}

// Only the --output destinations: the settings file's one gets nothing.
TEST_F(PlayerOutputsRunTest, NoSettingsOutputLeavesTheSettingsDestinationOut)
{
    UdpCounter lSettingsDestination;
    UnitReceiver lReceiver;
    ASSERT_TRUE(lReceiver.Open("dcp.udp.pft"));
    WriteSettings(cDir, "127.0.0.1", lSettingsDestination.Port());
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(3)));
    const PlayerRun lRun = cRig.Run({"--loops", "1", "-q", "--no-settings-output", "--output",
                                        "dcp.udp.pft://127.0.0.1:" + std::to_string(lReceiver.Port())});
    EXPECT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
    EXPECT_EQ(lReceiver.Drain(3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(lSettingsDestination.Count(), 0);
    EXPECT_NE(lRun.mOutput.find("Summary: file "), std::string::npos);
    EXPECT_NE(lRun.mOutput.find(", destination -, 3 units sent"), std::string::npos) << lRun.mOutput;
}

// Addresses the player cannot send to are refused before anything runs.
TEST_F(PlayerOutputsRunTest, CommandLineRefusesWhatItCannotSendTo)
{
    // 250 with the settings file's, or 251 without it: one too many.
    const auto lOutputs = [](size_t aiuCount) {
        std::vector<std::string> lArguments;
        for (size_t i = 0; i < aiuCount; ++i) {
            lArguments.push_back("--output");
            lArguments.push_back("dcp.udp://127.0.0.1:" + std::to_string(20000 + i));
        }
        return lArguments;
    };
    const std::vector<std::string> lTooMany = lOutputs(250);
    std::vector<std::string> lTooManyListed = lOutputs(251);
    lTooManyListed.push_back("--no-settings-output");
    const struct {
        std::vector<std::string> mArguments;
        std::string mError;
    } kCases[] = {
        {{"--output", "dcp.file.pft:out.mdi:0:0"},
         "mdiplayer: --output: 'dcp.file.pft:out.mdi:0:0': the player sends over UDP only"},
        {{"--output", "dcp.tcp://127.0.0.1:9998"}, "the player sends over UDP only"},
        {{"--output", "udp://127.0.0.1:9998"}, "is no DCP address"},
        {{"--output", "dcp.udp.pft://127.0.0.1"}, "is no DCP address"},
        {{"--output", "dcp.udp.pft://127.0.0.1:0"}, "the port must be 1 to 65535"},
        {{"--output", "dcp.udp.pft://127.0.0.1:70000"}, "the port must be 1 to 65535"},
        {{"--no-settings-output"}, "--no-settings-output: no --output is left to send to"},
        {lTooMany, "--output: at most 250 outputs, the settings file's one counted"},
        {lTooManyListed, "--output: at most 250 outputs, the settings file's one counted"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?fec=8"}, "the FEC strength is 0 to 7"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?spread=401"}, "the spread is 0 to 400 ms"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?mtu=575"}, "the largest datagram is 576 to 1472 bytes"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?mtu=1473"}, "the largest datagram is 576 to 1472 bytes"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?ttl=0"}, "the multicast TTL is 1 to 255"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?spread=10&fec=2"}, "fec=N must open the options"},
        {{"--output", "dcp.udp://127.0.0.1:9998?fec=2"}, "FEC needs PFT"},
        {{"--output", "dcp.udp.pft://127.0.0.1:9998?speed=10"}, "'speed=10' is no option"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mArguments.back());
        PlayerRunRig lRig;
        const PlayerRun lRun = lRig.Run(lCase.mArguments);
        EXPECT_EQ(lRun.miStatus, 2);
        EXPECT_NE(lRun.mErrors.find(lCase.mError), std::string::npos) << lRun.mErrors;
        EXPECT_EQ(lRun.mOutput, "");
    }
}

} // namespace
