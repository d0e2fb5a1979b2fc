// The player with a live feed and the recording as its fallback, through
// the programs: dcpcopy plays a recording live into the player's --live
// port, is stopped and started again, and the project's receiving
// interface checks what the player sent on.
#include "player/PlayerProgram.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "support/FreeUdpPort.h"
#include "support/HttpGet.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using playertest::kPlayer;
using playertest::kTimeoutMs;

const std::string kCopy = std::string(TEST_BIN_DIR) + "/dcpcopy";

// Every unit one destination gets, received in a thread of its own while
// the run lasts.
class Receiver {
public:
    struct Unit {
        uint32_t miuDlfc = 0;
        uint8_t mIdentity = 0;
        uint8_t mOccupancy = 0;
    };

    bool Open()
    {
        for (int liTry = 0; liTry < 10 && !cInterface; ++liTry) {
            const int liPort = FreeUdpPort();
            if (liPort < 1025) {
                continue;
            }
            auto lpInterface = std::make_unique<DRMNetworkInterface>(0, 800);
            const std::string lAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort);
            if (lpInterface->Open(lAddress.c_str(), 0) == SUCCESSFUL && lpInterface->EnableMDI() == SUCCESSFUL &&
                lpInterface->Start() == SUCCESSFUL) {
                cInterface = std::move(lpInterface);
                ciPort = liPort;
            }
        }
        if (cInterface) {
            cThread = std::thread([this] { Run(); });
        }
        return cInterface != nullptr;
    }
    ~Receiver() { Stop(); }
    void Stop()
    {
        cbStop = true;
        if (cThread.joinable()) {
            cThread.join();
        }
        if (cInterface) {
            cInterface->Stop();
            cInterface.reset();
        }
    }
    int Port() const { return ciPort; }
    std::vector<Unit> Units()
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        return cUnits;
    }

private:
    void Run()
    {
        while (!cbStop) {
            MDIUnit lUnit(0, 0, 0);
            if (cInterface->ReceiveMDI(&lUnit) != SUCCESSFUL) {
                continue;
            }
            Unit lSeen;
            uint8_t lFac[MDIUnit::FAC_SIZE] = {};
            if (lUnit.Parse() == SUCCESSFUL && lUnit.GetDLFC(&lSeen.miuDlfc) == SUCCESSFUL &&
                lUnit.GetFAC(lFac) == SUCCESSFUL) {
                lSeen.mIdentity = static_cast<uint8_t>((lFac[0] >> 5) & 3);
                lSeen.mOccupancy = static_cast<uint8_t>((lFac[0] >> 1) & 15);
                std::lock_guard<std::mutex> lGuard(cLock);
                cUnits.push_back(lSeen);
            }
        }
    }

    std::unique_ptr<DRMNetworkInterface> cInterface;
    int ciPort = 0;
    std::thread cThread;
    std::atomic<bool> cbStop{false};
    std::mutex cLock;
    std::vector<Unit> cUnits;
};

class PlayerLiveTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// Live, then the recording (of another DRM mode, named at both switches)
// while the sender is stopped, then live again once it has been steady:
// the receiver sees the frame counter run 0, 1, 2, ... without a gap or a
// repeat and super-frames unbroken throughout, in three stretches.
TEST_F(PlayerLiveTest, LiveFallbackAndReturnWithTheSenderRestarted)
{
    Receiver lReceiver;
    ASSERT_TRUE(lReceiver.Open());
    const int liLivePort = FreeUdpPort();
    ASSERT_GT(liLivePort, 1024);
    std::ofstream(cDir.File("VANTREL Ondolix.ini"), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << lReceiver.Port()
        << "\n";
    FacParams lNineKhz;
    lNineKhz.spectrumOccupancy = 2;
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(30, 0, 500, lNineKhz, 0, 800)));
    ASSERT_TRUE(WriteRecording(cDir.File("live.mdi"), MakeMdiUnits(90, 0, 0, {}, 1, 800)));
    const std::string lLiveAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(liLivePort);

    PlayerProcess lSender;
    ASSERT_TRUE(lSender.Start(kCopy, {"--pace", "-q", "-t", "5", "live.mdi", lLiveAddress}));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"-q", "--duration", "20", "--return-after", "3", "--live", lLiveAddress,
                                        "-j", "summary.json"}));
    ASSERT_TRUE(lPlayer.WaitForOutput("Switch to the recording", kTimeoutMs)) << lPlayer.Output();
    EXPECT_EQ(lSender.Wait(kTimeoutMs), 0) << lSender.Errors();
    PlayerProcess lRestarted;
    ASSERT_TRUE(lRestarted.Start(kCopy, {"--pace", "-q", "-t", "17", "live.mdi", lLiveAddress}));
    ASSERT_TRUE(lPlayer.WaitForOutput("Switch to the live feed", kTimeoutMs)) << lPlayer.Output();
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    lRestarted.Signal(SIGTERM);
    static_cast<void>(lRestarted.Wait(kTimeoutMs));
    // The last unit's datagrams are in well before the receiver stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lReceiver.Stop();

    const std::vector<Receiver::Unit> lUnits = lReceiver.Units();
    ASSERT_GE(lUnits.size(), 40u);
    std::vector<uint8_t> lStretches;
    for (size_t i = 0; i < lUnits.size(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i));
        EXPECT_EQ(lUnits[i].miuDlfc, i) << "the frame counter runs on";
        EXPECT_EQ(lUnits[i].mIdentity % 3, i % 3) << "super-frames unbroken";
        if (lStretches.empty() || lStretches.back() != lUnits[i].mOccupancy) {
            lStretches.push_back(lUnits[i].mOccupancy);
        }
    }
    EXPECT_EQ(lStretches, (std::vector<uint8_t>{3, 2, 3})) << "live, the recording, live";

    const std::string kModes =
        "; the live feed is in DRM robustness mode B, 10KHz, the recording in robustness mode A, 9KHz\n";
    EXPECT_NE(lPlayer.Output().find("Switch to the recording: no live unit for "), std::string::npos);
    EXPECT_NE(lPlayer.Output().find(kModes), std::string::npos) << lPlayer.Output();
    EXPECT_NE(lPlayer.Output().find(kModes, lPlayer.Output().find("Switch to the live feed: steady for ")),
              std::string::npos)
        << lPlayer.Output();
    const nlohmann::json lJson = nlohmann::json::parse(cDir.ReadFile("summary.json"));
    EXPECT_EQ(lJson["live"]["switches_to_recording"], 1) << lJson.dump();
    EXPECT_EQ(lJson["live"]["switches_to_live"], 1) << lJson.dump();
    EXPECT_EQ(lJson["live"]["playing"], "live") << lJson.dump();
    EXPECT_EQ(lJson["units_sent"].get<size_t>(), lUnits.size());
}

// --http with --live: no feed comes, so the player starts on the recording
// (one switch) and the monitor says so in both documents.
TEST_F(PlayerLiveTest, HttpMonitorShowsTheSwitches)
{
    const int liLivePort = FreeUdpPort();
    ASSERT_GT(liLivePort, 1024);
    std::ofstream(cDir.File("VANTREL Ondolix.ini"), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << FreeUdpPort() << "\n";
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(30, 0, 500, {}, 0, 800)));
    const std::string lLiveAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(liLivePort);
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"-q", "--duration", "20", "--live", lLiveAddress, "--http", "127.0.0.1:0"}));
    int liPort = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            lPlayer.Running();
            std::smatch lMatch;
            if (std::regex_search(lPlayer.Errors(), lMatch, std::regex("serving http://127\\.0\\.0\\.1:([0-9]+)/"))) {
                liPort = std::stoi(lMatch[1]);
            }
            return liPort != 0;
        },
        std::chrono::milliseconds(kTimeoutMs)));
    ASSERT_TRUE(lPlayer.WaitForOutput("Switch to the recording", kTimeoutMs)) << lPlayer.Output();

    const std::string lMetrics = HttpGet(liPort, "/metrics").mBody;
    for (const char* lpszLine : {"\nmdiplayer_live_playing 0\n", "\nmdiplayer_live_switches_total{to=\"recording\"} 1\n",
                                 "\nmdiplayer_live_switches_total{to=\"live\"} 0\n",
                                 "\n# TYPE mdiplayer_live_switches_total counter\n"}) {
        EXPECT_NE(lMetrics.find(lpszLine), std::string::npos) << lpszLine << lMetrics;
    }
    if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
        std::ofstream(cDir.File("metrics.txt")) << lMetrics;
        const std::string lCommand =
            "promtool check metrics < '" + cDir.File("metrics.txt") + "' > '" + cDir.File("lint.txt") + "' 2>&1";
        EXPECT_EQ(std::system(lCommand.c_str()), 0) << cDir.ReadFile("lint.txt");
    }
    const nlohmann::json lStatus = nlohmann::json::parse(HttpGet(liPort, "/status.json").mBody);
    EXPECT_EQ(lStatus["input"], "recording") << lStatus.dump();
    EXPECT_EQ(lStatus["live"]["address"], lLiveAddress) << lStatus.dump();
    EXPECT_EQ(lStatus["live"]["playing"], "recording") << lStatus.dump();
    EXPECT_EQ(lStatus["live"]["switches_to_recording"], 1) << lStatus.dump();
    EXPECT_EQ(lStatus["live"]["switches_to_live"], 0) << lStatus.dump();
    EXPECT_EQ(lStatus["live"]["last_switch_reason"].get<std::string>().rfind("no live unit for ", 0), 0u)
        << lStatus.dump();
    lPlayer.Signal(SIGTERM);
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Errors();
}

} // namespace
