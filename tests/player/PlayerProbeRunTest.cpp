#include "player/PlayerProgram.h"
#include "drmutil/CNameResolutionDaemon.h"
#include "drmutil/Resolve.h"
#include "player/PlayerRunRig.h"
#include "support/ManualClock.h"
#include "support/NetNamespace.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"
#include "support/UnitReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

// The player's outputs under the reachability probe, run in-process: the
// process's name-resolution daemon goes by a clock that follows the
// playout's, so a destination's probe fails and recovers at chosen moments
// of a run that takes no real time. The daemon's probe is the test's: an
// answer it scripts per destination, or, in a network namespace, the real
// ICMP exchange with a short wait and one reply lost on purpose.
namespace {

using playertest::kSettingsName;

using player_run_rig::kMs;
using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;


void WriteSettings(const std::string& aAddress, int aiPort)
{
    std::ofstream(kSettingsName, std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=" << aiPort << "\n";
}

// The probe the daemon calls, on its own thread.
std::mutex gProbeLock;
std::function<bool(const char*)> gProbe;

bool Probe(const char* apszAddress)
{
    std::function<bool(const char*)> lProbe;
    {
        std::lock_guard<std::mutex> lGuard(gProbeLock);
        lProbe = gProbe;
    }
    return lProbe ? lProbe(apszAddress) : true;
}

void SetProbe(std::function<bool(const char*)> aProbe)
{
    std::lock_guard<std::mutex> lGuard(gProbeLock);
    gProbe = std::move(aProbe);
}

// The process's daemon, made on a clock of the test's before anything
// else asks it, its thread running.
ManualClock& DaemonClock()
{
    static ManualClock* const spClock = [] {
        auto* lpClock = new ManualClock(0);
        EXPECT_TRUE(CNameResolutionDaemon::MakeDaemon(*lpClock));
        CNameResolutionDaemon::SetProbe(&Probe);
        CNameResolutionDaemon::StartNameResolution();
        return lpClock;
    }();
    return *spClock;
}

// A rig whose daemon time goes on from where the last run left it.
void JoinDaemon(PlayerRunRig& aRig)
{
    ManualClock& lClock = DaemonClock();
    aRig.mClock.mpDaemonClock = &lClock;
    aRig.mClock.miuDaemonBaseMs = lClock.NowMs();
}

// The scripted answers: every destination answers, but those listed here
// only outside [from, to) of the playout's time.
class ScriptedProbe {
public:
    void Silence(const std::string& aAddress, uint64_t aiuFromMs, uint64_t aiuToMs)
    {
        cWindows[aAddress] = {aiuFromMs, aiuToMs};
    }
    void At(uint64_t aiuMs)
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        ciuNowMs = aiuMs;
    }
    bool Answers(const char* apszAddress)
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        const auto lIt = cWindows.find(apszAddress);
        return lIt == cWindows.end() || ciuNowMs < lIt->second.first || ciuNowMs >= lIt->second.second;
    }

private:
    std::mutex cLock;
    std::map<std::string, std::pair<uint64_t, uint64_t>> cWindows;
    uint64_t ciuNowMs = 0;
};

size_t UnitsSent(const std::string& aOutput)
{
    std::smatch lMatch;
    return std::regex_search(aOutput, lMatch, std::regex(R"(Summary: [^\n]*, (\d+) units? sent, )"))
               ? std::stoul(lMatch[1])
               : 0;
}

class PlayerProbeRunTest : public ::testing::Test {
protected:
    void SetUp() override { JoinDaemon(cRig); }
    void TearDown() override { SetProbe(nullptr); }

    TempDir cDir;
    PlayerRunRig cRig;
    ScriptedProbe cProbe;
};

// A destination that stops answering the probe stops only its own output;
// the other plays on, and the silent one resumes once it answers again.
TEST_F(PlayerProbeRunTest, SilentOutputStopsOnlyItself)
{
    UnitReceiver lAnswering;
    UnitReceiver lSilent;
    ASSERT_TRUE(lAnswering.Open("dcp.udp.pft"));
    // Not an address of an interface, so it is probed.
    ASSERT_TRUE(lSilent.Open("dcp.udp.pft", "127.0.0.2"));
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
    WriteSettings("127.0.0.1", lAnswering.Port());
    cProbe.Silence("127.0.0.2", 2000, 4500);
    SetProbe([this](const char* apszAddress) { return cProbe.Answers(apszAddress); });
    cRig.mClock.mOnTime = [this](uint64_t aiuMs) { cProbe.At(aiuMs); };
    cRig.mKeys.Type('q', FakeClock::START_MICROS + 8000 * kMs);
    const PlayerRun lRun = cRig.Run(
        {"--quiet", "--status", "0.2", "--output", "dcp.udp.pft://127.0.0.2:" + std::to_string(lSilent.Port())});
    EXPECT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
    EXPECT_EQ(lRun.mOutput.find("DRM Sender Error"), std::string::npos) << lRun.mOutput;
    const std::string lSilentPart = "127.0.0.2:" + std::to_string(lSilent.Port()) + ": ";
    const size_t liuAnswering = lRun.mOutput.find("probe answering, 0 late");
    const size_t liuFailed = lRun.mOutput.find("probe failed");
    ASSERT_NE(liuAnswering, std::string::npos) << lRun.mOutput;
    ASSERT_NE(liuFailed, std::string::npos) << lRun.mOutput;
    EXPECT_LT(liuAnswering, liuFailed);
    EXPECT_NE(lRun.mOutput.find("probe answering, ", liuFailed), std::string::npos) << lRun.mOutput;
    EXPECT_NE(lRun.mOutput.find(lSilentPart), std::string::npos) << lRun.mOutput;

    // The other output got every unit; the silent one a run of them, none
    // while it counted as failed, and again once it answered.
    const size_t liuSent = UnitsSent(lRun.mOutput);
    ASSERT_GE(liuSent, 20u) << lRun.mOutput;
    std::vector<uint32_t> lAll;
    for (uint32_t i = 0; i < liuSent; ++i) {
        lAll.push_back(i);
    }
    EXPECT_EQ(lAnswering.Drain(liuSent), lAll);
    const std::vector<uint32_t> lGot = lSilent.Drain(1);
    ASSERT_GE(lGot.size(), 4u);
    EXPECT_EQ(lGot.front(), 0u);
    EXPECT_EQ(lGot.back(), liuSent - 1);
    size_t liuGaps = 0;
    uint32_t liuLongestGap = 0;
    for (size_t i = 1; i < lGot.size(); ++i) {
        ASSERT_GT(lGot[i], lGot[i - 1]);
        if (lGot[i] != lGot[i - 1] + 1) {
            ++liuGaps;
            liuLongestGap = std::max(liuLongestGap, lGot[i] - lGot[i - 1] - 1);
        }
    }
    EXPECT_EQ(liuGaps, 1u) << "one silence, one gap";
    // 2.5 s silent: the daemon's passes, 1.2 s apart here, see it at least once.
    EXPECT_GE(liuLongestGap, 3u);
}

// When every output has failed, the playout ends with the sender's error.
TEST_F(PlayerProbeRunTest, EveryOutputFailedEndsThePlayout)
{
    UdpCounter lFirst("127.0.0.3", 0);
    UdpCounter lSecond("127.0.0.4", 0);
    ASSERT_GT(lFirst.Port(), 1024);
    ASSERT_GT(lSecond.Port(), 1024);
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
    WriteSettings("127.0.0.3", lFirst.Port());
    cProbe.Silence("127.0.0.3", 2000, 1000000);
    cProbe.Silence("127.0.0.4", 2000, 1000000);
    SetProbe([this](const char* apszAddress) { return cProbe.Answers(apszAddress); });
    cRig.mClock.mOnTime = [this](uint64_t aiuMs) { cProbe.At(aiuMs); };
    // No key: the failure's key wait ends at once.
    const PlayerRun lRun =
        cRig.Run({"--quiet", "--status", "0.2", "--output", "dcp.udp://127.0.0.4:" + std::to_string(lSecond.Port())});
    EXPECT_EQ(lRun.miStatus, 1) << lRun.mOutput;
    EXPECT_NE(lRun.mOutput.find("probe answering, 0 late"), std::string::npos) << lRun.mOutput;
    EXPECT_NE(lRun.mOutput.find("ended by a failure: DRM Sender Error 12"), std::string::npos) << lRun.mOutput;
    EXPECT_GT(lFirst.Count(), 0);
    EXPECT_GT(lSecond.Count(), 0);
}

// One echo reply lost: by default the feed stops (the fault the option
// mends); with --probe-failures 2 it plays on, and --quiet keeps the
// probe's lines out while the status lines tell its state. The real probe,
// in a network namespace of its own, towards 127.0.0.2 and 127.0.0.3 there.
TEST(PlayerProbeRunOutside, ProbeFailuresTolerateALostReply)
{
    NetNamespaceResult lResult =
        RunTestInNetNamespace(NetNamespaceOptions{}, "PlayerProbeRunInside.DISABLED_ProbeFailuresTolerateALostReply");
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mStdout << lResult.mStderr;
    EXPECT_NE(lResult.mStdout.find("[  PASSED  ] 1 test"), std::string::npos) << lResult.mStdout;
}

using PlayerProbeRunInside = PlayerProbeRunTest;

TEST_F(PlayerProbeRunInside, DISABLED_ProbeFailuresTolerateALostReply)
{
    if (!InsideNetNamespace()) {
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";
    }
    // The echo exchange waits this long for its reply.
    constexpr uint32_t kWaitMs = 200;
    const struct {
        const char* mName;
        const char* mAddress; // each its own: the daemon keeps its list
        std::vector<std::string> mArguments;
        bool mbSurvives;
    } kCases[] = {
        {"default", "127.0.0.2", {"--status", "0.2"}, false},
        {"two in a row", "127.0.0.3", {"--probe-failures", "2", "--quiet", "--status", "0.2"}, true},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        // It must take the datagrams: a closed port answers with ICMP
        // errors, which the probe would count as replies.
        UdpCounter lDestination(lCase.mAddress, 9998);
        ASSERT_EQ(lDestination.Port(), 9998);
        ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(12)));
        WriteSettings(lCase.mAddress, 9998);
        ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
        // The second exchange with the destination loses its reply.
        std::atomic<int> liProbes{0};
        const std::string lAddress = lCase.mAddress;
        SetProbe([&liProbes, lAddress](const char* apszAddress) {
            if (apszAddress != lAddress || ++liProbes != 2) {
                return Resolve::PingAddress(apszAddress, kWaitMs) == 1;
            }
            EXPECT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "1"));
            const bool lbAnswered = Resolve::PingAddress(apszAddress, kWaitMs) == 1;
            EXPECT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
            return lbAnswered;
        });
        PlayerRunRig lRig;
        JoinDaemon(lRig);
        if (lCase.mbSurvives) {
            lRig.mKeys.Type('q', FakeClock::START_MICROS + 6000 * kMs);
        }
        const PlayerRun lRun = lRig.Run(lCase.mArguments);
        SetProbe(nullptr);
        EXPECT_GE(liProbes.load(), 2) << lRun.mOutput;
        if (lCase.mbSurvives) {
            EXPECT_EQ(lRun.miStatus, 0) << lRun.mOutput << lRun.mErrors;
            const size_t liuMissed = lRun.mOutput.find("probe missed 1 of 2");
            ASSERT_NE(liuMissed, std::string::npos) << lRun.mOutput;
            EXPECT_NE(lRun.mOutput.find("probe answering", liuMissed), std::string::npos) << lRun.mOutput;
            EXPECT_NE(lRun.mOutput.find("ended by the q key; "), std::string::npos) << lRun.mOutput;
            // The feed went on to the end: every unit the summary counts arrived.
            const size_t liuSent = UnitsSent(lRun.mOutput);
            EXPECT_GE(liuSent, 15u) << lRun.mOutput;
            EXPECT_TRUE(WaitFor([&] { return lDestination.Count() == static_cast<int>(liuSent); }))
                << lDestination.Count() << " of " << liuSent;
            for (const char* lpszProbeLine : {"Pinging ", "Reply from ", "Request timed out."}) {
                EXPECT_EQ(lRun.mOutput.find(lpszProbeLine), std::string::npos) << lpszProbeLine;
            }
            EXPECT_EQ(lRun.mOutput.find("probe failed"), std::string::npos) << lRun.mOutput;
        } else {
            EXPECT_EQ(lRun.miStatus, 1) << lRun.mOutput;
            EXPECT_NE(lRun.mOutput.find("Request timed out.\n"), std::string::npos) << lRun.mOutput;
            // The probe's last reply and how many went unanswered.
            const std::string lCause = "the destination 127.0.0.2:9998 does not answer the reachability probe: 1 "
                                       "probe in a row went unanswered, the last: no reply within " +
                                       std::to_string(kWaitMs) + " ms";
            EXPECT_NE(lRun.mOutput.find("ended by a failure: DRM Sender Error 12 (" + lCause + "); "),
                      std::string::npos)
                << lRun.mOutput;
            EXPECT_NE(lRun.mErrors.find("mdiplayer: " + lCause + "\n"), std::string::npos) << lRun.mErrors;
        }
    }
}

} // namespace
