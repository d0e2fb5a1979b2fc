#include "player/PlayerProgram.h"
#include "networking/wire/StatusCodes.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerOptions.h"
#include "player/PlayerReport.h"
#include "player/PlayerService.h"
#include "player/PlayoutLoop.h"
#include "player/PlayerRunRig.h"
#include "support/FreeUdpPort.h"
#include "support/HttpGet.h"
#include "support/NotifySocket.h"
#include "support/PlayerProcess.h"
#include "support/PlayoutFakes.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

// The player as systemd runs it: notifications, the watchdog, SIGHUP, the
// journal's priorities, and its figures over HTTP.
namespace {

using playertest::kBin;
using playertest::kTimeoutMs;


void WriteSettings(const std::string& aFile, int aiPort)
{
    std::ofstream("VANTREL Ondolix.ini", std::ios::binary)
        << "[Settings]\nInputFileName=" << aFile << "\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << aiPort << "\n";
}

bool Generate(const std::string& aFile, const std::vector<std::string>& aArguments)
{
    PlayerProcess lGenerator;
    std::vector<std::string> lAll = {aFile, "--force"};
    lAll.insert(lAll.end(), aArguments.begin(), aArguments.end());
    return lGenerator.Start(kBin + "/mdigen", lAll) && lGenerator.Wait(kTimeoutMs) == 0;
}

// Hands out the scripted units, but the receive number aiuStallAt stalls
// for a while in real time, as a pacing thread stuck in a receive would,
// and notes the keep-alives that came before and during the stall.
constexpr std::chrono::milliseconds kSettle(300);

class StallingSource final : public UnitSource {
public:
    StallingSource(UnitSource& aInner, NotifySocket& aSocket, uint32_t aiuStallAt, std::chrono::milliseconds aStall,
                   uint32_t aiuEndAt)
        : cInner(aInner), cSocket(aSocket), ciuStallAt(aiuStallAt), cStall(aStall), ciuEndAt(aiuEndAt)
    {
    }
    Outcome ReceiveMDI(MDIUnit* apUnit) override
    {
        ++ciuReceives;
        if (ciuReceives == ciuStallAt) {
            // The keep-alives go out from the notifier's thread: those of
            // the passes before have all arrived after a moment.
            std::this_thread::sleep_for(kSettle);
            miuBefore = Pings();
            std::this_thread::sleep_for(cStall);
            miuDuring = Pings();
        }
        if (ciuReceives >= ciuEndAt) {
            return FAILED;
        }
        return cInner.ReceiveMDI(apUnit);
    }
    int32_t GetReceiveStatus() override { return 0; }

    size_t Pings()
    {
        size_t liuPings = 0;
        for (const std::string& lMessage : cSocket.Take()) {
            liuPings += lMessage == "WATCHDOG=1" ? 1 : 0;
        }
        return liuPings;
    }

    size_t miuBefore = 0;
    size_t miuDuring = 0;

private:
    UnitSource& cInner;
    NotifySocket& cSocket;
    const uint32_t ciuStallAt;
    const std::chrono::milliseconds cStall;
    const uint32_t ciuEndAt;
    uint32_t ciuReceives = 0;
};

} // namespace

// The keep-alives come from the pacing loop itself: while it is stuck, none
// go out, so systemd's watchdog restarts a stalled player.
TEST(PlayerServiceTest, AStalledPacerStopsTheWatchdogPings)
{
    TempDir lDir;
    NotifySocket lSocket(lDir.File("notify"), "400000");
    ASSERT_TRUE(lSocket.IsBound());

    FakeClock lClock;
    ScriptedKeys lKeys(lClock);
    ScriptedSource lScript(lClock);
    lScript.AddUnits(MakeMdiUnits(30));
    StallingSource lSource(lScript, lSocket, 8, std::chrono::milliseconds(600), 20);
    RecordingSink lSink(lClock);
    std::string lOutput;
    PlayerConsole lConsole(lKeys, [&lOutput](const std::string& aText) { lOutput += aText; });
    PlayerOptions lOptions;
    PlayerReport lReport(lOptions, lConsole, lClock);
    PlayerInterfaces lInterfaces;
    PlayerService lService(lOptions, lReport, lInterfaces);
    PlayoutLoop lLoop({lSource, lSink, lKeys, lClock}, lConsole, lReport, "rec.mdi", {0, 0, true});
    lLoop.SetObserver(&lService);
    lLoop.Run();
    std::this_thread::sleep_for(kSettle);
    const size_t liAfter = lSource.Pings();

    // Every pass pings (the fake clock moves 400 ms a unit, a quarter of
    // the interval is 100 ms); the stall's 600 ms see none.
    EXPECT_GE(lSource.miuBefore, 5u);
    EXPECT_EQ(lSource.miuDuring, 0u);
    EXPECT_GE(liAfter, 5u);
}

// The player under a notification socket of the test's own, run
// in-process (PlayerRunRig): ready once the first unit is out, with the
// status line, then keep-alives from the pacing loop.
TEST(PlayerServiceTest, ThePlayerTellsReadinessStatusAndKeepAlives)
{
    TempDir lDir;
    ASSERT_TRUE(Generate("rec.mdi", {"-n", "9"}));
    WriteSettings("rec.mdi", FreeUdpPort());
    std::vector<std::string> lMessages;
    {
        NotifySocket lSocket(lDir.File("notify"), "1000000");
        player_run_rig::PlayerRunRig lRig;
        const player_run_rig::PlayerRun lRun = lRig.Run({"--quiet", "--duration", "2.5"});
        EXPECT_EQ(lRun.miStatus, 0) << lRun.mErrors;
        // They go out from the notifier's own thread.
        WaitFor([&] {
            for (std::string& lMessage : lSocket.Take()) {
                lMessages.push_back(std::move(lMessage));
            }
            return lMessages.size() >= 4;
        });
        std::this_thread::sleep_for(kSettle);
        for (std::string& lMessage : lSocket.Take()) {
            lMessages.push_back(std::move(lMessage));
        }
    }
    size_t liReady = 0;
    size_t liPings = 0;
    for (const std::string& lMessage : lMessages) {
        if (lMessage.rfind("READY=1\nSTATUS=", 0) == 0) {
            ++liReady;
            EXPECT_TRUE(std::regex_search(lMessage, std::regex("Status: [01] units? sent, 0 passes")))
                << lMessage;
        } else if (lMessage == "WATCHDOG=1") {
            ++liPings;
        }
    }
    EXPECT_EQ(liReady, 1u);
    // About 2.5 s of playout, a keep-alive at most every 250 ms.
    EXPECT_GE(liPings, 3u);
}

// SIGHUP without a terminal: the new recording is played from the next
// super-frame, the frame counter and the grid go on; unusable settings are
// refused with one line and the old recording plays on. On a terminal
// SIGHUP ends the run as always.
TEST(PlayerServiceTest, HangupWithoutATerminalSwitchesRecordingsAtASuperFrame)
{
    TempDir lDir;
    ASSERT_TRUE(Generate("a.mdi", {"-n", "30", "--streams", "2"}));
    ASSERT_TRUE(Generate("b.mdi", {"-n", "30", "--streams", "1"}));
    const int liPort = FreeUdpPort();
    WriteSettings("a.mdi", liPort);
    PlayerProcess lInfo;
    ASSERT_TRUE(lInfo.Start(kBin + "/mdiinfo", {"-n", "15", "-t", "25", "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort)}));
    ASSERT_TRUE(lInfo.WaitForOutput("Watching", kTimeoutMs));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer", {"--quiet", "--duration", "6.4"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    // First unusable: a recording that is not there. Refused, kept.
    WriteSettings("missing.mdi", liPort);
    lPlayer.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor(
        [&] {
            lPlayer.Running();
            return lPlayer.Errors().find("reload refused") != std::string::npos;
        },
        std::chrono::milliseconds(kTimeoutMs)))
        << lPlayer.Errors();
    EXPECT_NE(lPlayer.Errors().find("mdiplayer: reload refused: 'missing.mdi' holds no MDI unit; playing on with a.mdi\n"),
              std::string::npos)
        << lPlayer.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteSettings("b.mdi", liPort);
    lPlayer.Signal(SIGHUP);
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Errors();
    EXPECT_NE(lPlayer.Errors().find("mdiplayer: reload: b.mdi (30 units a pass) plays from the next super-frame\n"),
              std::string::npos)
        << lPlayer.Errors();
    EXPECT_NE(lPlayer.Output().find("Summary: file b.mdi,"), std::string::npos) << lPlayer.Output();
    ASSERT_EQ(lInfo.Wait(kTimeoutMs), 0);

    // The units as they arrived: two streams (a.mdi), then one (b.mdi).
    std::regex kLine("dlfc=([0-9]+) fac=([0-9]) [^\\n]*str=([0-9,]+)");
    std::string lOutput = lInfo.Output();
    std::vector<std::tuple<int, int, bool>> lUnits; // dlfc, identity, from b.mdi
    for (std::sregex_iterator lIt(lOutput.begin(), lOutput.end(), kLine), lEnd; lIt != lEnd; ++lIt) {
        lUnits.emplace_back(std::stoi((*lIt)[1]), std::stoi((*lIt)[2]), (*lIt)[3].str().find(',') == std::string::npos);
    }
    ASSERT_EQ(lUnits.size(), 15u) << lOutput;
    size_t liSwitch = 0;
    while (liSwitch < lUnits.size() && !std::get<2>(lUnits[liSwitch])) {
        ++liSwitch;
    }
    // At least a.mdi's first super-frame went out; how many more depends
    // on how soon the loaded machine starts the player.
    ASSERT_GE(liSwitch, 3u) << lOutput;
    ASSERT_LT(liSwitch, lUnits.size()) << lOutput;
    EXPECT_EQ(std::get<1>(lUnits[liSwitch - 1]), 2) << "the old recording ends a super-frame\n" << lOutput;
    EXPECT_EQ(std::get<1>(lUnits[liSwitch]), 0) << "the new one opens one\n" << lOutput;
    for (size_t i = liSwitch; i < lUnits.size(); ++i) {
        EXPECT_TRUE(std::get<2>(lUnits[i])) << "no old unit after the switch\n" << lOutput;
    }
    for (size_t i = 0; i < lUnits.size(); ++i) {
        EXPECT_EQ(std::get<0>(lUnits[i]), int(i)) << "the frame counter goes on\n" << lOutput;
    }
}

TEST(PlayerServiceTest, HangupOnATerminalStillEndsTheRun)
{
    TempDir lDir;
    ASSERT_TRUE(Generate("a.mdi", {"-n", "30"}));
    WriteSettings("a.mdi", FreeUdpPort());
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer", {"--quiet", "--duration", "20"}, PlayerProcess::Input::TERMINAL));
    ASSERT_TRUE(lPlayer.WaitForOutput("PRESS 'q'", kTimeoutMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lPlayer.Signal(SIGHUP);
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0);
    EXPECT_NE(lPlayer.Output().find("ended by SIGHUP"), std::string::npos) << lPlayer.Output();
    EXPECT_EQ(lPlayer.Errors().find("reload"), std::string::npos);
}

// Under systemd (JOURNAL_STREAM naming its standard output) a failure's line
// carries the error priority, so journalctl -p err shows it.
TEST(PlayerServiceTest, FailuresCarryTheErrorPriorityForTheJournal)
{
    TempDir lDir;
    std::ofstream("journal.sh") << "exec >out.txt\nJOURNAL_STREAM=$(stat -L -c %d:%i out.txt) exec \"$1\" --quiet "
                                   "</dev/null\n";
    std::ofstream("plain.sh") << "exec >out.txt\nexec \"$1\" --quiet </dev/null\n";
    EXPECT_NE(std::system(("sh journal.sh '" + kBin + "/mdiplayer'").c_str()), 0);
    const std::string lJournal = lDir.ReadFile("out.txt");
    EXPECT_NE(lJournal.find("\n<3>Missing \"" + lDir.Path() + "/VANTREL Ondolix.ini\" file\n"), std::string::npos)
        << lJournal;
    EXPECT_NE(std::system(("sh plain.sh '" + kBin + "/mdiplayer'").c_str()), 0);
    const std::string lPlain = lDir.ReadFile("out.txt");
    EXPECT_NE(lPlain.find("\nMissing \"" + lDir.Path() + "/VANTREL Ondolix.ini\" file\n"), std::string::npos) << lPlain;
    EXPECT_EQ(lPlain.find("<3>"), std::string::npos);
}

// --http: the playout's figures, Prometheus's linter takes them.
TEST(PlayerServiceTest, HttpServesThePlayoutsFigures)
{
    TempDir lDir;
    ASSERT_TRUE(Generate("a.mdi", {"-n", "30"}));
    WriteSettings("a.mdi", FreeUdpPort());
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kBin + "/mdiplayer", {"--quiet", "--duration", "20", "--http", "127.0.0.1:0"}));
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
    ASSERT_TRUE(WaitFor([&] { return HttpGet(liPort, "/metrics").mBody.find("\nmdiplayer_units_sent_total 1\n") !=
                                     std::string::npos; },
                        std::chrono::milliseconds(kTimeoutMs)));
    const std::string lMetrics = HttpGet(liPort, "/metrics").mBody;
    for (const char* lpszName : {"mdiplayer_datagrams_sent_total ", "mdiplayer_send_failures_total 0",
                                 "mdiplayer_late_units_total ", "mdiplayer_grid_deviation_seconds_count ",
                                 "mdiplayer_probe_info{state=\"not probed\"} 1",
                                 "mdiplayer_input_info{input=\"recording\",file=\"a.mdi\"} 1"}) {
        EXPECT_NE(lMetrics.find(lpszName), std::string::npos) << lpszName << "\n" << lMetrics;
    }
    if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
        std::ofstream("metrics.txt") << lMetrics;
        EXPECT_EQ(std::system("promtool check metrics < metrics.txt > lint.txt 2>&1"), 0) << lDir.ReadFile("lint.txt");
    }
    const std::string lStatus = HttpGet(liPort, "/status.json").mBody;
    EXPECT_NE(lStatus.find("\"state\":\"playing\""), std::string::npos) << lStatus;
    // Without --live nothing of it.
    EXPECT_EQ(lMetrics.find("mdiplayer_live"), std::string::npos) << lMetrics;
    EXPECT_EQ(lStatus.find("\"live\""), std::string::npos) << lStatus;
    EXPECT_EQ(HttpGet(liPort, "/").miStatus, 200);
    lPlayer.Signal(SIGTERM);
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0);
}
