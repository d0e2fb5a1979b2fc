#include "player/PlayerProgram.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "host/RealTime.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

// The player plays a test recording to a destination on loopback.
namespace {

using playertest::kPlayer;
using playertest::kTimeoutMs;

const std::string kStarted = "\nStarting DRM player application. PRESS 'q' to quit.\n";

void WriteSettings(const TempDir& aDir, const std::string& aAddress, int aiPort)
{
    std::ofstream(aDir.File("VANTREL Ondolix.ini"), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=" << aiPort << "\n";
}

// A UDP socket on 127.0.0.1 that nobody reads: a destination that exists.
using Sink = UdpCounter;

// What the receiving interface got, in order.
struct Received {
    uint32_t miuDlfc = 0;
    uint8_t mIdentity = 0;
    uint8_t mFirstStreamByte = 0;
    double mdArrivalMs = 0;
};

// A receiving DRM interface on a free loopback port.
class LoopbackReceiver {
public:
    bool Open()
    {
        for (int liTry = 0; liTry < 10; ++liTry) {
            int liPort = FreePort();
            if (liPort < 1025) continue;
            auto lpInterface = std::make_unique<DRMNetworkInterface>(0, 6000);
            char lszAddress[64];
            std::snprintf(lszAddress, sizeof lszAddress, "dcp.udp.pft://127.0.0.1:%d", liPort);
            if (lpInterface->Open(lszAddress, 0) == SUCCESSFUL && lpInterface->EnableMDI() == SUCCESSFUL &&
                lpInterface->Start() == SUCCESSFUL) {
                cInterface = std::move(lpInterface);
                ciPort = liPort;
                return true;
            }
        }
        return false;
    }
    ~LoopbackReceiver()
    {
        if (cInterface) cInterface->Stop();
    }
    // Takes the next unit within the interface's time-out.
    bool Next(Received* apReceived)
    {
        MDIUnit lUnit(0, 0, 0);
        if (cInterface->ReceiveMDI(&lUnit) != SUCCESSFUL || lUnit.Parse() != SUCCESSFUL) {
            return false;
        }
        uint8_t lFac[9] = {};
        uint8_t lStream[4096] = {};
        uint32_t liuBits = 0;
        EXPECT_EQ(lUnit.GetDLFC(&apReceived->miuDlfc), SUCCESSFUL);
        EXPECT_EQ(lUnit.GetFAC(lFac), SUCCESSFUL);
        EXPECT_EQ(lUnit.GetStream(0, &liuBits, lStream, sizeof lStream), SUCCESSFUL);
        apReceived->mIdentity = static_cast<uint8_t>((lFac[0] >> 5) & 3);
        apReceived->mFirstStreamByte = lStream[0];
        apReceived->mdArrivalMs = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
        return true;
    }
    int Port() const { return ciPort; }

private:
    static int FreePort()
    {
        Sink lProbe;
        return lProbe.Port();
    }
    std::unique_ptr<DRMNetworkInterface> cInterface;
    int ciPort = 0;
};

// Spinner characters in the order they were printed.
std::string Spinner(const std::string& aOutput)
{
    std::string lCharacters;
    for (size_t liuAt = aOutput.find("\t\t*** "); liuAt != std::string::npos;
         liuAt = aOutput.find("\t\t*** ", liuAt + 1)) {
        if (aOutput.compare(liuAt + 7, 5, " ***\r") == 0) {
            lCharacters += aOutput[liuAt + 6];
        }
    }
    return lCharacters;
}

// How one thread of a process is scheduled, from /proc.
struct ThreadScheduling {
    int miTid = 0;
    int miPolicy = -1;
    int miPriority = 0;
    std::string mCpus; // Cpus_allowed_list
};

std::vector<ThreadScheduling> Threads(pid_t aiPid)
{
    std::vector<ThreadScheduling> lThreads;
    const std::string lTasks = "/proc/" + std::to_string(aiPid) + "/task/";
    DIR* lpDir = opendir(lTasks.c_str());
    if (lpDir == nullptr) {
        return lThreads;
    }
    while (dirent* lpEntry = readdir(lpDir)) {
        if (lpEntry->d_name[0] == '.') {
            continue;
        }
        ThreadScheduling lThread;
        lThread.miTid = std::atoi(lpEntry->d_name);
        std::ifstream lStat(lTasks + lpEntry->d_name + "/stat");
        std::string lText((std::istreambuf_iterator<char>(lStat)), std::istreambuf_iterator<char>());
        std::istringstream lFields(lText.substr(lText.rfind(')') + 2));
        std::vector<std::string> lField(std::istream_iterator<std::string>(lFields), {});
        // Fields 40 and 41 of the record: rt_priority and policy.
        if (lField.size() > 38) {
            lThread.miPriority = std::atoi(lField[37].c_str());
            lThread.miPolicy = std::atoi(lField[38].c_str());
        }
        std::ifstream lStatus(lTasks + lpEntry->d_name + "/status");
        for (std::string lLine; std::getline(lStatus, lLine);) {
            if (lLine.rfind("Cpus_allowed_list:", 0) == 0) {
                lThread.mCpus = lLine.substr(lLine.find_first_not_of(" \t", 18));
            }
        }
        lThreads.push_back(lThread);
    }
    closedir(lpDir);
    return lThreads;
}

std::string OwnCpus()
{
    std::ifstream lStatus("/proc/self/status");
    for (std::string lLine; std::getline(lStatus, lLine);) {
        if (lLine.rfind("Cpus_allowed_list:", 0) == 0) {
            return lLine.substr(lLine.find_first_not_of(" \t", 18));
        }
    }
    return "";
}

class PlayoutTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// The whole program: start-up, a recording that starts in the middle of a
// super-frame played to a destination on loopback, aligned, renumbered and
// one unit per 400 ms, and q. What the loop does with each unit, and every
// other ending, is tested in-process (PlayoutLoopTest, PlayoutLimitsTest).
TEST_F(PlayoutTest, RecordingPlaysToItsDestinationUntilQ)
{
    constexpr uint32_t kFirstDlfc = 500;
    // Identities 1, 2, 0, 1, 2, 0: the first two are not a whole super-frame.
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6, 1, kFirstDlfc)));
    LoopbackReceiver lReceiver;
    ASSERT_TRUE(lReceiver.Open());
    WriteSettings(cDir, "127.0.0.1", lReceiver.Port());

    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer));
    std::vector<Received> lUnits(4);
    for (size_t i = 0; i < lUnits.size(); ++i) {
        ASSERT_TRUE(lReceiver.Next(&lUnits[i])) << "unit " << i;
    }
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0);
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
    // The shell's prompt after q starts on a line of its own.
    const std::string lEnd = " ***\r\n";
    ASSERT_GE(lPlayer.Output().size(), lEnd.size());
    EXPECT_EQ(lPlayer.Output().substr(lPlayer.Output().size() - lEnd.size()), lEnd);

    for (size_t i = 0; i < lUnits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lUnits[i].miuDlfc, i) << "renumbered without a gap";
        EXPECT_EQ(lUnits[i].mIdentity, i % 3) << "whole super-frames from the first frame";
        EXPECT_EQ(lUnits[i].mFirstStreamByte, static_cast<uint8_t>((kFirstDlfc + 2 + i) * 7));
        // One unit per 400 ms, timed from the second: the first goes out
        // before the threads start and may leave late on a loaded machine.
        if (i >= 1) {
            double ldElapsed = lUnits[i].mdArrivalMs - lUnits[1].mdArrivalMs;
            EXPECT_GE(ldElapsed, 400.0 * (i - 1) - 30.0);
            EXPECT_LE(ldElapsed, 400.0 * (i - 1) + 3000.0);
        }
    }
    const std::string& lOutput = lPlayer.Output();
    EXPECT_NE(lOutput.find(kStarted + "DRM Mode:\n"), std::string::npos) << lOutput;
    EXPECT_EQ(Spinner(lOutput).substr(0, lUnits.size()), "|/-\\");
}

TEST_F(PlayoutTest, SignalsEndThePlayoutLikeQ)
{
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6)));
    Sink lSink;
    WriteSettings(cDir, "127.0.0.1", lSink.Port());
    for (int liSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(liSignal);
        PlayerProcess lPlayer;
        ASSERT_TRUE(lPlayer.Start(kPlayer));
        // The first unit is out: the playout runs.
        ASSERT_TRUE(lPlayer.WaitForOutput("\t\t*** | ***\r", kTimeoutMs));
        lPlayer.Signal(liSignal);
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0);
        EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
    }
}

// The player's output piped into a logger that goes away: the writes fail,
// the playout goes on, and q still ends it normally.
TEST_F(PlayoutTest, ClosedOutputDoesNotStopThePlayout)
{
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6)));
    LoopbackReceiver lReceiver;
    ASSERT_TRUE(lReceiver.Open());
    WriteSettings(cDir, "127.0.0.1", lReceiver.Port());
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer));
    Received lUnit;
    ASSERT_TRUE(lReceiver.Next(&lUnit));
    lPlayer.CloseOutput();
    // Each unit is followed by a spinner write into the closed pipe.
    for (uint32_t i = 1; i <= 2; ++i) {
        ASSERT_TRUE(lReceiver.Next(&lUnit)) << "unit " << i;
        EXPECT_EQ(lUnit.miuDlfc, i);
    }
    EXPECT_TRUE(lPlayer.Running());
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << "141 is death by SIGPIPE";
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
}

// Where the process may use real-time priorities, the pacer (main) and the
// sending task run SCHED_FIFO on one CPU, the sender above the pacer, and
// the receiving task below it on every CPU; other threads stay time-shared.
TEST_F(PlayoutTest, PacerAndSenderRunRealTimeOnOneCpuWhereAllowed)
{
    if (RealTime::MaxPriority() < 40) {
        GTEST_SKIP() << "the process may not use real-time priorities";
    }
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
    LoopbackReceiver lReceiver;
    ASSERT_TRUE(lReceiver.Open());
    WriteSettings(cDir, "127.0.0.1", lReceiver.Port());
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer));
    Received lUnit;
    ASSERT_TRUE(lReceiver.Next(&lUnit));
    ASSERT_TRUE(lReceiver.Next(&lUnit));

    const std::vector<ThreadScheduling> lThreads = Threads(lPlayer.Pid());
    const ThreadScheduling* lpPacer = nullptr;
    const ThreadScheduling* lpSender = nullptr;
    const ThreadScheduling* lpReceiver = nullptr;
    for (const ThreadScheduling& lThread : lThreads) {
        SCOPED_TRACE(lThread.miTid);
        if (lThread.miTid == lPlayer.Pid()) {
            lpPacer = &lThread;
        } else if (lThread.miPolicy == SCHED_FIFO && lThread.miPriority == 40) {
            lpSender = &lThread;
        } else if (lThread.miPolicy == SCHED_FIFO && lThread.miPriority == 28) {
            lpReceiver = &lThread;
        } else {
            EXPECT_EQ(lThread.miPolicy, SCHED_OTHER) << "only the three are real-time";
            EXPECT_EQ(lThread.mCpus, OwnCpus());
        }
    }
    ASSERT_NE(lpPacer, nullptr);
    ASSERT_NE(lpSender, nullptr);
    ASSERT_NE(lpReceiver, nullptr);
    EXPECT_EQ(lpPacer->miPolicy, SCHED_FIFO);
    EXPECT_EQ(lpPacer->miPriority, 36);
    EXPECT_EQ(lpPacer->mCpus.find_first_of(",-"), std::string::npos) << "one CPU: " << lpPacer->mCpus;
    EXPECT_EQ(lpSender->mCpus, lpPacer->mCpus);
    EXPECT_EQ(lpReceiver->mCpus, OwnCpus());

    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0);
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
}

// Without the privilege the player plays as ever, all time-shared and free
// to run on every CPU, and says nothing about it.
TEST_F(PlayoutTest, WithoutRealTimePrivilegeThePlayerPlaysAsEver)
{
    const std::string kPrlimit = "/usr/bin/prlimit";
    const std::string kSetpriv = "/usr/bin/setpriv";
    if (access(kPrlimit.c_str(), X_OK) != 0 || access(kSetpriv.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
    }
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
    LoopbackReceiver lReceiver;
    ASSERT_TRUE(lReceiver.Open());
    WriteSettings(cDir, "127.0.0.1", lReceiver.Port());
    PlayerProcess lPlayer;
    // No real-time limit, and CAP_SYS_NICE out of the bounding set, so not
    // even root gets it back at exec.
    ASSERT_TRUE(lPlayer.Start(kPrlimit, {"--rtprio=0:0", kSetpriv, "--bounding-set=-sys_nice", "--", kPlayer}));
    std::vector<Received> lUnits(5);
    for (size_t i = 0; i < lUnits.size(); ++i) {
        ASSERT_TRUE(lReceiver.Next(&lUnits[i])) << "unit " << i << lPlayer.Errors();
        EXPECT_EQ(lUnits[i].miuDlfc, i);
    }
    // On the 400 ms grid: no unit early against the grid the units' median
    // place gives (a late unit on a loaded machine is no fault; a faster
    // rhythm puts the later units early). The first is left out: it leaves
    // before the threads start.
    std::vector<double> lPlaces;
    for (size_t i = 1; i < lUnits.size(); ++i) {
        lPlaces.push_back(lUnits[i].mdArrivalMs - 400.0 * double(i));
    }
    std::vector<double> lSorted = lPlaces;
    std::sort(lSorted.begin(), lSorted.end());
    const double ldMedian = lSorted[lSorted.size() / 2];
    for (size_t i = 0; i < lPlaces.size(); ++i) {
        EXPECT_GE(lPlaces[i], ldMedian - 30.0) << "unit " << i + 1;
    }
    for (const ThreadScheduling& lThread : Threads(lPlayer.Pid())) {
        SCOPED_TRACE(lThread.miTid);
        EXPECT_EQ(lThread.miPolicy, SCHED_OTHER);
        EXPECT_EQ(lThread.mCpus, OwnCpus());
    }
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0);
    EXPECT_EQ(lPlayer.Errors(), "");
    EXPECT_NE(lPlayer.Output().find(kStarted + "DRM Mode:\n"), std::string::npos) << lPlayer.Output();
}

} // namespace
