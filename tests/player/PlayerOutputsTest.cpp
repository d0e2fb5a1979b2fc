#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "support/FreeUdpPort.h"
#include "support/NetNamespace.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// The player with several outputs, through the program: each destination
// gets every unit over its own stack, and one that stops answering stops
// only itself.
namespace {

const std::string kPlayer = std::string(TEST_BIN_DIR) + "/mdiplayer";
const char* const kSettingsName = "VANTREL Ondolix.ini";
constexpr int kTimeoutMs = 30000;

void WriteSettings(const TempDir& aDir, const std::string& aAddress, int aiPort)
{
    std::ofstream(aDir.File(kSettingsName), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=" << aiPort << "\n";
}

// The project's own receiving interface on a loopback port, reading what
// one output sends.
class Receiver {
public:
    // aScheme: "dcp.udp.pft" or "dcp.udp"; aOptions: what follows '?'.
    bool Open(const std::string& aScheme, const std::string& aOptions = "")
    {
        for (int liTry = 0; liTry < 10 && !cInterface; ++liTry) {
            const int liPort = FreeUdpPort();
            if (liPort < 1025) {
                continue;
            }
            auto lpInterface = std::make_unique<DRMNetworkInterface>(0, 6000);
            const std::string lAddress = aScheme + "://127.0.0.1:" + std::to_string(liPort) +
                                         (aOptions.empty() ? "" : "?" + aOptions);
            if (lpInterface->Open(lAddress.c_str(), 0) == SUCCESSFUL && lpInterface->EnableMDI() == SUCCESSFUL &&
                lpInterface->Start() == SUCCESSFUL) {
                cInterface = std::move(lpInterface);
                ciPort = liPort;
            }
        }
        return cInterface != nullptr;
    }
    ~Receiver()
    {
        if (cInterface) {
            cInterface->Stop();
        }
    }
    int Port() const { return ciPort; }
    // The frame counters of the units that came, until none comes for 1.5 s.
    std::vector<uint32_t> Drain()
    {
        std::vector<uint32_t> lCounters;
        cInterface->SetMaxNetworkDelay(1500);
        for (;;) {
            MDIUnit lUnit(0, 0, 0);
            if (cInterface->ReceiveMDI(&lUnit) != SUCCESSFUL) {
                break;
            }
            uint32_t liuDlfc = 0;
            if (lUnit.Parse() == SUCCESSFUL && lUnit.GetDLFC(&liuDlfc) == SUCCESSFUL) {
                lCounters.push_back(liuDlfc);
            }
        }
        return lCounters;
    }

private:
    std::unique_ptr<DRMNetworkInterface> cInterface;
    int ciPort = 0;
};

class PlayerOutputsTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// The settings output and two more, one without PFT: each receiver gets
// every unit, numbered 0, 1, 2, ... and the summary and the JSON give each
// output its own figures.
TEST_F(PlayerOutputsTest, EveryOutputReceivesEveryUnit)
{
    const struct {
        const char* mScheme;
        bool mbListed; // named by --output, not the settings file
    } kOutputs[] = {
        {"dcp.udp.pft", false},
        {"dcp.udp.pft", true},
        {"dcp.udp", true},
    };
    Receiver lReceivers[3];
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
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, lArguments));
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    const std::vector<uint32_t> lExpected = {0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lReceivers[i].Drain(), lExpected);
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
    EXPECT_NE(lPlayer.Output().find("; output dcp.udp://127.0.0.1:" + std::to_string(lReceivers[2].Port()) +
                                    ": 6 units, 6 datagrams, "),
              std::string::npos)
        << lPlayer.Output();
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
}

// Only the --output destinations: the settings file's one gets nothing.
TEST_F(PlayerOutputsTest, NoSettingsOutputLeavesTheSettingsDestinationOut)
{
    UdpCounter lSettingsDestination;
    Receiver lReceiver;
    ASSERT_TRUE(lReceiver.Open("dcp.udp.pft"));
    WriteSettings(cDir, "127.0.0.1", lSettingsDestination.Port());
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(3)));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"--loops", "1", "-q", "--no-settings-output", "--output",
                                        "dcp.udp.pft://127.0.0.1:" + std::to_string(lReceiver.Port())}));
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    EXPECT_EQ(lReceiver.Drain(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(lSettingsDestination.Count(), 0);
    EXPECT_NE(lPlayer.Output().find("Summary: file "), std::string::npos);
    EXPECT_NE(lPlayer.Output().find(", destination -, 3 units sent"), std::string::npos) << lPlayer.Output();
}

// Addresses the player cannot send to are refused before anything runs.
TEST_F(PlayerOutputsTest, CommandLineRefusesWhatItCannotSendTo)
{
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
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mArguments.back());
        PlayerProcess lPlayer;
        ASSERT_TRUE(lPlayer.Start(kPlayer, lCase.mArguments));
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 2);
        EXPECT_NE(lPlayer.Errors().find(lCase.mError), std::string::npos) << lPlayer.Errors();
        EXPECT_EQ(lPlayer.Output(), "");
    }
}

// A destination that stops answering the probe stops only its own output;
// the other plays on, and the silent one resumes once it answers again.
// When every output has failed, the playout ends with the sender's error.
// The player runs in a network namespace of its own, towards 127.0.0.2 and
// 127.0.0.3 there (probed, unlike the addresses of its interfaces).
TEST_F(PlayerOutputsTest, SilentOutputStopsOnlyItself)
{
    NetNamespaceResult lResult = RunTestInNetNamespace(NetNamespaceOptions{}, "PlayerOutputsInside.DISABLED_*");
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mStdout << lResult.mStderr;
    EXPECT_NE(lResult.mStdout.find("[  PASSED  ] 2 tests"), std::string::npos) << lResult.mStdout;
}

using PlayerOutputsInside = PlayerOutputsTest;

TEST_F(PlayerOutputsInside, DISABLED_SilentOutputStopsOnlyItself)
{
    if (!InsideNetNamespace()) {
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";
    }
    UdpCounter lAnswering("127.0.0.1", 0);
    UdpCounter lSilent("127.0.0.2", 9998);
    ASSERT_EQ(lSilent.Port(), 9998);
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
    WriteSettings(cDir, "127.0.0.1", lAnswering.Port());
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"--quiet", "--status", "0.2", "--output", "dcp.udp.pft://127.0.0.2:9998"}));
    ASSERT_TRUE(lPlayer.WaitForOutput("9998: ", kTimeoutMs)) << lPlayer.Output();
    ASSERT_TRUE(lPlayer.WaitForOutput("probe answering, 0 late", kTimeoutMs)) << lPlayer.Output();
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "1"));
    ASSERT_TRUE(lPlayer.WaitForOutput("probe failed", kTimeoutMs)) << lPlayer.Output();
    const size_t liuFailed = lPlayer.Output().find("probe failed");
    // While it counts as failed nothing goes to it, and the other output
    // plays on.
    usleep(500000);
    const int liSilentBefore = lSilent.Count();
    const int liAnsweringBefore = lAnswering.Count();
    usleep(1200000);
    EXPECT_TRUE(lPlayer.Running()) << lPlayer.Output();
    EXPECT_EQ(lSilent.Count(), liSilentBefore);
    EXPECT_GE(lAnswering.Count(), liAnsweringBefore + 2);
    // It answers again: the daemon's next test finds it and it resumes.
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    ASSERT_TRUE(lPlayer.WaitForOutput("probe answering, ", kTimeoutMs, liuFailed)) << lPlayer.Output();
    const int liSilentResumed = lSilent.Count();
    usleep(1200000);
    EXPECT_GE(lSilent.Count(), liSilentResumed + 2);
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output();
    EXPECT_EQ(lPlayer.Output().find("DRM Sender Error"), std::string::npos) << lPlayer.Output();
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
}

TEST_F(PlayerOutputsInside, DISABLED_EveryOutputFailedEndsThePlayout)
{
    if (!InsideNetNamespace()) {
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";
    }
    UdpCounter lFirst("127.0.0.2", 9998);
    UdpCounter lSecond("127.0.0.3", 9998);
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
    WriteSettings(cDir, "127.0.0.2", 9998);
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"--quiet", "--status", "0.2", "--output", "dcp.udp://127.0.0.3:9998"}));
    ASSERT_TRUE(lPlayer.WaitForOutput("probe answering, 0 late", kTimeoutMs)) << lPlayer.Output();
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "1"));
    lPlayer.CloseInput(); // the failure's key wait ends at once
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 1) << lPlayer.Output();
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    EXPECT_NE(lPlayer.Output().find("ended by a failure: DRM Sender Error 12"), std::string::npos)
        << lPlayer.Output();
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
}

} // namespace
