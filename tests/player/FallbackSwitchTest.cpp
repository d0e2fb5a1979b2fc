// A live feed played with the recording as its fallback, driven in-process
// on a fake clock: the playout loop as the program runs it, a scripted live
// feed with arrival times and a scripted recording. Every sent unit is
// traced back to its input by its stream bytes.
#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "player/FallbackSwitch.h"
#include "player/PlayerOptions.h"
#include "player/PlayerReport.h"
#include "player/PlayoutLoop.h"
#include "support/PlayoutFakes.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include "PlayoutRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace playout_rig;

constexpr uint64_t kFrame = 400 * kMs;
// Live units carry frame counts below this, the recording's from it on.
constexpr uint32_t kRecordingDlfc = 150;
constexpr uint32_t kRecordingUnits = 90;

// Live units arriving at set moments of the fake clock; waiting for one
// moves the clock on to it.
class ScriptedLiveFeed final : public LiveFeed {
public:
    explicit ScriptedLiveFeed(FakeClock& aClock) : cClock(aClock) {}

    void Add(uint64_t aiuAt, const std::vector<uint8_t>& aUnit) { cScript.push_back({aiuAt, aUnit}); }
    // aiuCount units every 400 ms from aiuAt, identities from aFirstIdentity,
    // frame counts from aiuFirstDlfc.
    void AddRun(uint64_t aiuAt, size_t aiuCount, uint8_t aFirstIdentity, uint32_t aiuFirstDlfc)
    {
        const auto lUnits = MakeMdiUnits(aiuCount, aFirstIdentity, aiuFirstDlfc);
        for (size_t i = 0; i < lUnits.size(); ++i) {
            Add(aiuAt + i * kFrame, lUnits[i]);
        }
    }
    uint64_t ArrivalOf(uint32_t aiuDlfc) const
    {
        for (const Scripted& lUnit : cScript) {
            if (lUnit.miuDlfc == aiuDlfc) {
                return lUnit.miuAt;
            }
        }
        return 0;
    }

    bool Take(Arrival* apArrival, uint64_t aiuUntilMicros) override
    {
        if (ciuNext < cScript.size() && cScript[ciuNext].miuAt <= aiuUntilMicros) {
            const Scripted& lUnit = cScript[ciuNext++];
            if (lUnit.miuAt > cClock.NowMicros()) {
                cClock.Advance(lUnit.miuAt - cClock.NowMicros());
            }
            apArrival->mpUnit = std::make_unique<Packet>(static_cast<uint32_t>(lUnit.mBytes.size()));
            EXPECT_EQ(apArrival->mpUnit->Append(static_cast<uint32_t>(lUnit.mBytes.size()), lUnit.mBytes.data()),
                      SUCCESSFUL);
            apArrival->miuAtMicros = lUnit.miuAt;
            return true;
        }
        if (aiuUntilMicros > cClock.NowMicros()) {
            cClock.Advance(aiuUntilMicros - cClock.NowMicros());
        }
        return false;
    }

private:
    struct Scripted {
        uint64_t miuAt;
        std::vector<uint8_t> mBytes;
        uint32_t miuDlfc = 0;
        Scripted(uint64_t aiuAt, std::vector<uint8_t> aBytes) : miuAt(aiuAt), mBytes(std::move(aBytes))
        {
            Packet lBytes(static_cast<uint32_t>(mBytes.size()));
            EXPECT_EQ(lBytes.Append(static_cast<uint32_t>(mBytes.size()), mBytes.data()), SUCCESSFUL);
            MDIUnit lUnit(0, 0, 0);
            lUnit.ShareFrom(&lBytes);
            EXPECT_EQ(lUnit.Parse(), SUCCESSFUL);
            EXPECT_EQ(lUnit.GetDLFC(&miuDlfc), SUCCESSFUL);
        }
    };
    FakeClock& cClock;
    std::vector<Scripted> cScript;
    size_t ciuNext = 0;
};

// What one sent unit was before the loop renumbered it.
struct Origin {
    bool mbLive = false;
    uint32_t miuDlfc = 0;
};

bool operator==(const Origin& aA, const Origin& aB)
{
    return aA.mbLive == aB.mbLive && aA.miuDlfc == aB.miuDlfc;
}

std::ostream& operator<<(std::ostream& aStream, const Origin& aOrigin)
{
    return aStream << (aOrigin.mbLive ? "live " : "recording ") << aOrigin.miuDlfc;
}

Origin OriginOf(const RecordingSink::Sent& aSent)
{
    // The stream bytes start at dlfc * 7; 183 undoes the 7 modulo 256.
    const uint32_t liuDlfc = static_cast<uint8_t>(aSent.mFirstStreamByte * 183);
    return {liuDlfc < kRecordingDlfc, liuDlfc};
}

struct LiveRig : Rig {
    // The recording's units in the DRM mode given.
    explicit LiveRig(const FallbackSwitch::Settings& aSettings = {}, const FacParams& aRecordingFac = {},
                     uint8_t aRecordingRobustness = 1)
        : mSettings(aSettings)
    {
        mSource.AddUnits(MakeMdiUnits(kRecordingUnits, 0, kRecordingDlfc, aRecordingFac, aRecordingRobustness));
    }

    // Plays for aiuMicros from the start.
    int PlayFor(uint64_t aiuMicros)
    {
        mOptions.mbReport = true;
        mLimits.miuMicros = aiuMicros;
        mLimits.mbQuiet = true;
        mpReport = std::make_unique<PlayerReport>(mOptions, mConsole, mClock);
        mpReport->SetLiveInput();
        FallbackSwitch lSwitch(mLive, mSource, mClock, mConsole, *mpReport, mSettings);
        PlayoutLoop lLoop({lSwitch, mSink, mKeys, mClock}, mConsole, *mpReport, "rec.mdi", mLimits);
        lLoop.SetObserver(&lSwitch);
        return mpReport->Finish(lLoop.Run());
    }

    // Frame counts without a gap, identities 0, 1, 2 unbroken, no input
    // unit twice; answers the grid points left empty between sends.
    std::vector<uint64_t> CheckStream()
    {
        std::vector<uint64_t> lEmpty;
        std::set<std::pair<bool, uint32_t>> lSeen;
        for (size_t i = 0; i < Sent().size(); ++i) {
            SCOPED_TRACE("unit " + std::to_string(i));
            const RecordingSink::Sent& lSent = Sent()[i];
            EXPECT_EQ(lSent.miuDlfc, i);
            EXPECT_EQ(lSent.mIdentity % 3, i % 3);
            const Origin lOrigin = OriginOf(lSent);
            EXPECT_TRUE(lSeen.insert({lOrigin.mbLive, lOrigin.miuDlfc}).second) << "sent twice";
            if (i > 0) {
                const uint64_t liuStep = lSent.miuAtMicros - Sent()[i - 1].miuAtMicros;
                EXPECT_EQ(liuStep % kFrame, 0u) << "on the grid";
                for (uint64_t liuAt = Sent()[i - 1].miuAtMicros + kFrame; liuAt < lSent.miuAtMicros; liuAt += kFrame) {
                    lEmpty.push_back(liuAt);
                }
            }
        }
        return lEmpty;
    }

    // Index of the first sent unit from the recording (abLive false) or the
    // live feed at or after aiuFrom.
    size_t FirstFrom(bool abLive, size_t aiuFrom = 0)
    {
        for (size_t i = aiuFrom; i < Sent().size(); ++i) {
            if (OriginOf(Sent()[i]).mbLive == abLive) {
                return i;
            }
        }
        return Sent().size();
    }

    FallbackSwitch::Settings mSettings;
    ScriptedLiveFeed mLive{mClock};
};

class FallbackSwitchTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// A steady feed: every unit goes out, in order, exactly its jitter buffer
// after it arrived, on a grid that never misses a point; nothing switches.
TEST_F(FallbackSwitchTest, SteadyLiveFeedGoesOutBehindItsBuffer)
{
    for (uint32_t liuBuffer : {1u, 2u, 4u}) {
        SCOPED_TRACE("buffer " + std::to_string(liuBuffer));
        FallbackSwitch::Settings lSettings;
        lSettings.miuBufferFrames = liuBuffer;
        LiveRig lRig(lSettings);
        // Starts inside a super-frame: the first unit out opens one.
        lRig.mLive.AddRun(kStart + 137 * kMs, 40, 2, 0);

        EXPECT_EQ(lRig.PlayFor(10 * 1000 * kMs), 0);
        EXPECT_EQ(lRig.CheckStream(), std::vector<uint64_t>{});
        ASSERT_GE(lRig.Sent().size(), 20u);
        for (size_t i = 0; i < lRig.Sent().size(); ++i) {
            const Origin lOrigin = OriginOf(lRig.Sent()[i]);
            ASSERT_TRUE(lOrigin.mbLive);
            EXPECT_EQ(lOrigin.miuDlfc, i + 1);
            EXPECT_EQ(lRig.Sent()[i].miuAtMicros, lRig.mLive.ArrivalOf(lOrigin.miuDlfc) + liuBuffer * kFrame);
        }
        EXPECT_EQ(lRig.mpReport->SwitchesToRecording() + lRig.mpReport->SwitchesToLive(), 0u);
        EXPECT_EQ(lRig.mOutput.find("Switch"), std::string::npos) << lRig.mOutput;
    }
}

// The live sender stops after each position of a super-frame and starts
// again (at another position, with its own frame counts): the recording
// takes the grid point after the silence, filling the super-frame the live
// feed left open, and the live feed comes back after being steady for the
// return time, at a super-frame boundary, its first unit opening one.
TEST_F(FallbackSwitchTest, FallsBackAfterTheSilenceAndReturnsWhenSteady)
{
    struct Case {
        size_t miuLiveUnits; // before the stop; the last one's position
        uint32_t miuBuffer;
        uint64_t miuPhase; // of the restarted sender, ms
        size_t miuEmpty;   // grid points left empty at the fallback
    };
    const Case kCases[] = {{9, 1, 50, 1}, {10, 1, 390, 1}, {11, 1, 200, 1}, {10, 2, 0, 0}, {11, 3, 100, 0}};
    for (const Case& lCase : kCases) {
        SCOPED_TRACE("live units " + std::to_string(lCase.miuLiveUnits) + ", buffer " +
                     std::to_string(lCase.miuBuffer));
        FallbackSwitch::Settings lSettings;
        lSettings.miuBufferFrames = lCase.miuBuffer;
        LiveRig lRig(lSettings);
        const uint64_t liuFirst = kStart + 60 * kMs;
        lRig.mLive.AddRun(liuFirst, lCase.miuLiveUnits, 0, 1);
        const uint64_t liuLastArrival = liuFirst + (lCase.miuLiveUnits - 1) * kFrame;
        const uint64_t liuRestart = liuLastArrival + 5000 * kMs + lCase.miuPhase * kMs;
        lRig.mLive.AddRun(liuRestart, 80, 1, 70);

        EXPECT_EQ(lRig.PlayFor(40 * 1000 * kMs), 0);
        const std::vector<uint64_t> lEmpty = lRig.CheckStream();

        const size_t liuFallback = lRig.FirstFrom(false);
        ASSERT_EQ(liuFallback, lCase.miuLiveUnits) << "every live unit before the stop went out";
        const uint64_t liuFallbackAt = lRig.Sent()[liuFallback].miuAtMicros;
        EXPECT_GE(liuFallbackAt, liuLastArrival + lSettings.miuFallbackAfterMicros);
        // The first grid point after the silence, or after the last live
        // unit where its buffer holds it longer.
        const uint64_t liuLastLiveAt = lRig.Sent()[liuFallback - 1].miuAtMicros;
        EXPECT_LT(liuFallbackAt,
                  std::max(liuLastArrival + lSettings.miuFallbackAfterMicros, liuLastLiveAt + kFrame) + kFrame);
        const size_t liuReturn = lRig.FirstFrom(true, liuFallback);
        ASSERT_LT(liuReturn, lRig.Sent().size()) << "the live feed came back";
        EXPECT_EQ(lRig.Sent()[liuReturn].mIdentity % 3, 0) << "at a super-frame boundary";
        const uint64_t liuReturnAt = lRig.Sent()[liuReturn].miuAtMicros;
        EXPECT_GE(liuReturnAt, liuRestart + lSettings.miuReturnAfterMicros);
        EXPECT_LT(liuReturnAt, liuRestart + lSettings.miuReturnAfterMicros + 3 * kFrame + lCase.miuBuffer * kFrame);
        EXPECT_GE(liuReturnAt, lRig.mLive.ArrivalOf(OriginOf(lRig.Sent()[liuReturn]).miuDlfc) +
                                   lCase.miuBuffer * kFrame);
        for (size_t i = liuReturn; i < lRig.Sent().size(); ++i) {
            EXPECT_TRUE(OriginOf(lRig.Sent()[i]).mbLive) << i;
        }
        // At most one grid point is left empty, at the fallback and nowhere
        // else.
        EXPECT_EQ(lEmpty.size(), lCase.miuEmpty);
        for (uint64_t liuAt : lEmpty) {
            EXPECT_EQ(liuAt + kFrame, liuFallbackAt);
        }
        EXPECT_EQ(lRig.mpReport->SwitchesToRecording(), 1u);
        EXPECT_EQ(lRig.mpReport->SwitchesToLive(), 1u);
        const std::string lFallbackLine = "Switch to the recording: no live unit for " +
                                          std::to_string((liuFallbackAt - liuLastArrival) / kMs) + " ms\n";
        EXPECT_NE(lRig.mOutput.find(lFallbackLine), std::string::npos) << lRig.mOutput;
        EXPECT_NE(lRig.mOutput.find("Switch to the live feed: steady for 1"), std::string::npos) << lRig.mOutput;
        EXPECT_NE(lRig.mpReport->SummaryLine().find(", playing live, 2 switches (1 to the recording, 1 to live)"),
                  std::string::npos)
            << lRig.mpReport->SummaryLine();
    }
}

// No live unit at the start: the recording plays once the silence has
// lasted, and the feed that turns up later takes over when steady.
TEST_F(FallbackSwitchTest, StartsOnTheRecordingWhenNoFeedComes)
{
    LiveRig lRig;
    const uint64_t liuFeed = kStart + 3000 * kMs + 77 * kMs;
    lRig.mLive.AddRun(liuFeed, 50, 0, 1);

    EXPECT_EQ(lRig.PlayFor(20 * 1000 * kMs), 0);
    EXPECT_EQ(lRig.CheckStream(), std::vector<uint64_t>{});
    ASSERT_FALSE(lRig.Sent().empty());
    EXPECT_FALSE(OriginOf(lRig.Sent()[0]).mbLive);
    EXPECT_EQ(lRig.Sent()[0].miuAtMicros, kStart + 1200 * kMs);
    const size_t liuReturn = lRig.FirstFrom(true);
    ASSERT_LT(liuReturn, lRig.Sent().size());
    EXPECT_GE(lRig.Sent()[liuReturn].miuAtMicros, liuFeed + 10 * 1000 * kMs);
    EXPECT_EQ(lRig.mOutput.find("Switch to the recording: no live unit for 1200 ms\n"), 0u) << lRig.mOutput;
}

// A unit that comes after its grid point leaves that point empty and goes
// out at the next; the ones behind it keep their order, and the feed is
// not given up. The same frame twice (a repeated datagram) goes out once.
TEST_F(FallbackSwitchTest, LateUnitLeavesOneGridPointEmptyAndRepeatsAreDropped)
{
    LiveRig lRig;
    const uint64_t liuFirst = kStart + 100 * kMs;
    const auto lUnits = MakeMdiUnits(30, 0, 1);
    for (size_t i = 0; i < lUnits.size(); ++i) {
        uint64_t liuAt = liuFirst + i * kFrame;
        if (i == 10) {
            liuAt += 500 * kMs;
        }
        lRig.mLive.Add(liuAt, lUnits[i]);
        if (i == 5) {
            lRig.mLive.Add(liuAt + 20 * kMs, lUnits[i]);
        }
    }

    EXPECT_EQ(lRig.PlayFor(11 * 1000 * kMs), 0);
    const std::vector<uint64_t> lEmpty = lRig.CheckStream();
    ASSERT_EQ(lEmpty.size(), 1u);
    EXPECT_EQ(lEmpty[0], liuFirst + 11 * kFrame) << "unit 11's grid point";
    for (size_t i = 0; i < lRig.Sent().size(); ++i) {
        EXPECT_EQ(OriginOf(lRig.Sent()[i]), (Origin{true, static_cast<uint32_t>(i + 1)}));
    }
    EXPECT_EQ(lRig.mpReport->SwitchesToRecording(), 0u);
}

// A lost live frame leaves grid points empty until the position it had
// comes round again, but the feed is not given up; a feed
// that goes on without a frame the super-frames could take is, a
// super-frame after the fallback time.
TEST_F(FallbackSwitchTest, LostFrameIsNoFallbackButAFeedWithNothingToSendIs)
{
    const uint64_t liuFirst = kStart + 100 * kMs;
    {
        LiveRig lRig;
        const auto lUnits = MakeMdiUnits(30, 0, 1);
        for (size_t i = 0; i < lUnits.size(); ++i) {
            if (i != 7) {
                lRig.mLive.Add(liuFirst + i * kFrame, lUnits[i]);
            }
        }
        EXPECT_EQ(lRig.PlayFor(11 * 1000 * kMs), 0);
        const std::vector<uint64_t> lEmpty = lRig.CheckStream();
        // The grid points of units 7 to 9: the loop waits for the second
        // frame that unit 7 would have been.
        EXPECT_EQ(lEmpty,
                  (std::vector<uint64_t>{liuFirst + 8 * kFrame, liuFirst + 9 * kFrame, liuFirst + 10 * kFrame}));
        EXPECT_EQ(lRig.mpReport->SwitchesToRecording(), 0u);
    }
    {
        LiveRig lRig;
        lRig.mLive.AddRun(liuFirst, 6, 0, 1);
        // Second frames only, from unit 7 on.
        for (uint32_t i = 6; i < 30; ++i) {
            lRig.mLive.Add(liuFirst + i * kFrame, MakeMdiUnit(i + 1, 1));
        }
        EXPECT_EQ(lRig.PlayFor(8 * 1000 * kMs), 0);
        lRig.CheckStream();
        const size_t liuFallback = lRig.FirstFrom(false);
        ASSERT_EQ(liuFallback, 6u);
        // Unit 6, the last sent, arrived at liuFirst + 5 frames.
        const uint64_t liuLastSentArrival = liuFirst + 5 * kFrame;
        EXPECT_GE(lRig.Sent()[liuFallback].miuAtMicros, liuLastSentArrival + 2400 * kMs);
        EXPECT_LT(lRig.Sent()[liuFallback].miuAtMicros, liuLastSentArrival + 2400 * kMs + kFrame);
        EXPECT_NE(lRig.mOutput.find("Switch to the recording: no live unit that continues the super-frames for "),
                  std::string::npos)
            << lRig.mOutput;
        EXPECT_EQ(lRig.mpReport->SwitchesToLive(), 0u) << "a feed of second frames is never steady enough";
    }
}

// A recording of another DRM mode is named at both switches.
TEST_F(FallbackSwitchTest, OtherDrmModeIsNamedAtTheSwitch)
{
    FallbackSwitch::Settings lSettings;
    lSettings.miuReturnAfterMicros = 3000 * kMs;
    FacParams lNineKhz;
    lNineKhz.spectrumOccupancy = 2;
    LiveRig lRig(lSettings, lNineKhz, 0);
    lRig.mLive.AddRun(kStart, 6, 0, 1);
    lRig.mLive.AddRun(kStart + 5000 * kMs, 30, 0, 20);

    EXPECT_EQ(lRig.PlayFor(14 * 1000 * kMs), 0);
    lRig.CheckStream();
    const std::string kModes =
        "; the live feed is in DRM robustness mode B, 10KHz, the recording in robustness mode A, 9KHz\n";
    EXPECT_NE(lRig.mOutput.find("Switch to the recording: no live unit for 1200 ms" + kModes), std::string::npos)
        << lRig.mOutput;
    EXPECT_NE(lRig.mOutput.find(kModes, lRig.mOutput.find("Switch to the live feed")), std::string::npos)
        << lRig.mOutput;
}

} // namespace
