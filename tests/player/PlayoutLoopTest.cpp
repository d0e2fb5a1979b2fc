// The playout loop driven in-process (see PlayoutRig.h): alignment,
// renumbering, pacing, the mode block and the failures that end a run.
#include "networking/wire/StatusCodes.h"
#include "player/PlayerConsole.h"
#include "player/PlayoutLoop.h"
#include "support/PlayoutFakes.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include "PlayoutRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace playout_rig;

class PlayoutLoopTest : public ::testing::Test {
protected:
    // Nothing should be written, but a trace line would land here.
    TempDir cDir;
};

// A recording that starts in the middle of a super-frame, with its own
// frame counts: the loop skips to the first frame of the next super-frame,
// then sends every unit, renumbered 0, 1, 2, ... on a 400 ms grid from the
// first send, through the end of the recording and on from its start. Q
// does nothing; q typed during a pause ends the run before the next send
// and gives the shell a line of its own.
TEST_F(PlayoutLoopTest, UnitsGoOutAlignedRenumberedAndPaced)
{
    constexpr uint32_t kFirstDlfc = 500;
    Rig lRig;
    // Identities 1, 2, 0, 1, 2, ...
    lRig.mSource.AddUnits(MakeMdiUnits(12, 1, kFirstDlfc));
    lRig.mKeys.Type('Q', kStart + 1200 * kMs + 1);
    lRig.mKeys.Type('q', kStart + 3200 * kMs + 1);

    EXPECT_EQ(lRig.Play(), 0);
    ASSERT_EQ(lRig.Sent().size(), 9u);
    for (size_t i = 0; i < lRig.Sent().size(); ++i) {
        SCOPED_TRACE(i);
        const RecordingSink::Sent& lSent = lRig.Sent()[i];
        EXPECT_EQ(lSent.miuDlfc, i) << "renumbered without a gap";
        EXPECT_EQ(lSent.mIdentity, i % 3) << "whole super-frames from the first frame";
        // Recording units 2, 3, ..., 11, 0, 1, 2: none lost, none repeated.
        const uint32_t liuOriginal = kFirstDlfc + static_cast<uint32_t>((2 + i) % 12);
        EXPECT_EQ(lSent.mFirstStreamByte, static_cast<uint8_t>(liuOriginal * 7));
        EXPECT_EQ(lSent.miuAtMicros, kStart + 400 * kMs * i);
    }
    EXPECT_EQ(lRig.mOutput, kModeBlock + Spinner("|/-\\|/-\\|") + "\n");
    EXPECT_EQ(lRig.mKeys.Waits(), 0u);
}

// Each pass receives first; a unit that is sent waits for its grid point
// and goes out at once after it; skipped units cost no pause.
TEST_F(PlayoutLoopTest, ReceivePauseAndSendComeInThisOrder)
{
    Rig lRig;
    lRig.mSource.AddUnits({MakeMdiUnit(7, 2), MakeMdiUnit(8, 0), MakeMdiUnit(9, 1), MakeMdiUnit(10, 2)});
    lRig.mKeys.Type('q', kStart + 800 * kMs + 1);

    EXPECT_EQ(lRig.Play(), 0);
    std::vector<std::string> lExpected = {"receive", "receive"};
    size_t liuLineStart = 0;
    for (size_t liuEnd; (liuEnd = kModeBlock.find('\n', liuLineStart)) != std::string::npos;
         liuLineStart = liuEnd + 1) {
        lExpected.push_back("print " + kModeBlock.substr(liuLineStart, liuEnd + 1 - liuLineStart));
    }
    const std::vector<std::string> lRest = {
        "wait 0",  "send 0", "print " + Spinner("|"), "receive", "wait 400",  "send 1", "print " + Spinner("/"),
        "receive", "wait 800", "send 2", "print " + Spinner("-"), "receive", "receive", "wait 1200", "print \n",
    };
    lExpected.insert(lExpected.end(), lRest.begin(), lRest.end());
    EXPECT_EQ(lRig.mEvents, lExpected);
}

// Identities through the whole loop: only units that continue a super-frame
// go out, identity 3 counts as a first frame.
TEST_F(PlayoutLoopTest, OnlyUnitsThatContinueASuperFrameGoOut)
{
    const struct {
        const char* mName;
        std::vector<uint8_t> mIdentities;
        std::vector<uint8_t> mSentStreams; // first stream byte of each unit sent
    } kCases[] = {
        {"an early first frame does not restart", {0, 1, 0, 1, 2}, {0 * 7, 1 * 7, 4 * 7}},
        {"identity 3 opens a super-frame", {3, 1, 2, 3}, {0 * 7, 1 * 7, 2 * 7, 3 * 7}},
        {"a lost frame waits for its position", {0, 2, 0, 1, 2}, {0 * 7, 3 * 7, 4 * 7}},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        Rig lRig;
        for (size_t i = 0; i < lCase.mIdentities.size(); ++i) {
            lRig.mSource.AddUnit(MakeMdiUnit(static_cast<uint32_t>(i), lCase.mIdentities[i]));
        }
        lRig.mLimits.miuUnitsToRead = lCase.mIdentities.size();
        EXPECT_EQ(lRig.Play(), 0);
        std::vector<uint8_t> lStreams;
        for (size_t i = 0; i < lRig.Sent().size(); ++i) {
            lStreams.push_back(lRig.Sent()[i].mFirstStreamByte);
            EXPECT_EQ(lRig.Sent()[i].miuDlfc, i);
        }
        EXPECT_EQ(lStreams, lCase.mSentStreams);
    }
}

TEST_F(PlayoutLoopTest, ModeBlockShowsTheRecordingsChannelParameters)
{
    struct ModeCase {
        FacParams mFac;
        uint8_t mRobustness;
        const char* mExpected;
    };
    auto Fac = [](uint8_t aOccupancy, bool abShort, uint8_t aMsc, bool abSdc4) {
        FacParams lFac;
        lFac.spectrumOccupancy = aOccupancy;
        lFac.shortInterleaving = abShort;
        lFac.mscMode = aMsc;
        lFac.sdc4Qam = abSdc4;
        return lFac;
    };
    const ModeCase kCases[] = {
        {Fac(0, false, 0, false), 0,
         "\tSpectrum Occupancy => 4.5KHz\n\tRobustness Mode => A\n\tSDC Mode => 16QAM\n"
         "\tMSC Mode => 64QAM (standard)\n\tTime Interleaving => Long (2s)\n\n"},
        {Fac(1, true, 1, true), 1,
         "\tSpectrum Occupancy => 5KHz\n\tRobustness Mode => B\n\tSDC Mode => 4QAM\n"
         "\tMSC Mode => Hierarchic on I\n\tTime Interleaving => Short (400ms)\n\n"},
        {Fac(2, false, 2, true), 2,
         "\tSpectrum Occupancy => 9KHz\n\tRobustness Mode => C\n\tSDC Mode => 4QAM\n"
         "\tMSC Mode => Hierarchic on I and Q\n\tTime Interleaving => Long (2s)\n\n"},
        {Fac(3, true, 3, false), 3,
         "\tSpectrum Occupancy => 10KHz\n\tRobustness Mode => D\n\tSDC Mode => 16QAM\n"
         "\tMSC Mode => 16QAM (standard)\n\tTime Interleaving => Short (400ms)\n\n"},
        {Fac(4, false, 0, false), 7,
         "\tSpectrum Occupancy => 18KHz\n\tRobustness Mode => D\n\tSDC Mode => 16QAM\n"
         "\tMSC Mode => 64QAM (standard)\n\tTime Interleaving => Long (2s)\n\n"},
        {Fac(5, false, 0, false), 0,
         "\tSpectrum Occupancy => 20KHz\n\tRobustness Mode => A\n\tSDC Mode => 16QAM\n"
         "\tMSC Mode => 64QAM (standard)\n\tTime Interleaving => Long (2s)\n\n"},
        {Fac(6, false, 0, false), 0, "\tSpectrum Occupancy => 20KHz\n"},
        {Fac(15, false, 0, false), 0, "\tSpectrum Occupancy => 20KHz\n"},
    };
    for (const ModeCase& lCase : kCases) {
        SCOPED_TRACE(lCase.mExpected);
        Rig lRig;
        lRig.mSource.AddUnits(MakeMdiUnits(3, 0, 0, lCase.mFac, lCase.mRobustness));
        lRig.mLimits.miuUnitsToRead = 1;
        EXPECT_EQ(lRig.Play(), 0);
        const std::string lBlock = std::string("DRM Mode:\n") + lCase.mExpected;
        EXPECT_EQ(lRig.mOutput.substr(0, lBlock.size()), lBlock);
    }
}

// Later units with other channel parameters change nothing: the block is
// printed once per run, before the first spinner.
TEST_F(PlayoutLoopTest, ModeBlockIsPrintedOnceBeforeTheFirstSpinner)
{
    FacParams lFirst;
    lFirst.spectrumOccupancy = 0;
    FacParams lLater;
    lLater.spectrumOccupancy = 4;
    Rig lRig;
    lRig.mSource.AddUnits(MakeMdiUnits(1, 0, 0, lFirst));
    lRig.mSource.AddUnits(MakeMdiUnits(5, 1, 1, lLater));
    lRig.mLimits.miuUnitsToRead = 12;

    EXPECT_EQ(lRig.Play(), 0);
    ASSERT_EQ(lRig.Sent().size(), 12u);
    const std::string lBlock = "DRM Mode:\n\tSpectrum Occupancy => 4.5KHz\n";
    EXPECT_EQ(lRig.mOutput.substr(0, lBlock.size()), lBlock);
    EXPECT_EQ(lRig.mOutput.find("DRM Mode:", 1), std::string::npos);
    EXPECT_EQ(lRig.mOutput.find("18KHz"), std::string::npos);
}

std::vector<uint8_t> Item(const char* apszName, const std::vector<uint8_t>& aValue, uint32_t aiuBits)
{
    std::vector<uint8_t> lItem(apszName, apszName + 4);
    for (int liShift = 24; liShift >= 0; liShift -= 8) {
        lItem.push_back(static_cast<uint8_t>(aiuBits >> liShift));
    }
    lItem.insert(lItem.end(), aValue.begin(), aValue.end());
    return lItem;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& aItems)
{
    std::vector<uint8_t> lUnit;
    for (const auto& lItem : aItems) {
        lUnit.insert(lUnit.end(), lItem.begin(), lItem.end());
    }
    return lUnit;
}

// The failures that end a run: each has its message, last on the console,
// its cause on a line of its own, a key wait or none, the status of a
// recording that cannot be played (78) or of a failure of the run (1), and
// nothing goes out. A source that gives no unit in the whole first wait is
// such a recording too.
TEST_F(PlayoutLoopTest, UnitFailuresEndTheRun)
{
    const auto lPtr = Item("*ptr", {'D', 'M', 'D', 'I', 0, 0, 0, 0}, 64);
    const auto lDlfc = Item("dlfc", {0, 0, 0, 1}, 32);
    const auto lFac = Item("fac_", MakeFac(0), 72);
    const auto lSdci = Item("sdci", {0, 1}, 16);
    const auto lRobm = Item("robm", {1}, 8);
    const auto lStream = Item("str0", {1, 2, 3}, 24);
    const struct {
        const char* mName;
        std::function<void(ScriptedSource&)> mScript;
        std::string mOutput;
        uint32_t miuKeyWaits;
        int mStatus;
        std::string mCause;
    } kCases[] = {
        {"no stream", [&](ScriptedSource& aSource) { aSource.AddUnit(Join({lPtr, lDlfc, lFac, lSdci, lRobm})); },
         "\nMDI Parse Error " + std::to_string(MISSING_ITEM), 1, 78,
         "unit 1 of \"rec.mdi\" is no MDI unit (MISSING_ITEM 26)"},
        {"no robustness mode",
         [&](ScriptedSource& aSource) { aSource.AddUnit(Join({lPtr, lDlfc, lFac, lSdci, lStream})); },
         "\nMDI Parse Error " + std::to_string(MISSING_ITEM), 1, 78,
         "unit 1 of \"rec.mdi\" is no MDI unit (MISSING_ITEM 26)"},
        {"frame count of 16 bits",
         [&](ScriptedSource& aSource) {
             aSource.AddUnit(Join({lPtr, Item("dlfc", {0, 1}, 16), lFac, lSdci, lRobm, lStream}));
         },
         "\nMDI Parse Error " + std::to_string(BAD_ITEM_LENGTH), 1, 78,
         "unit 1 of \"rec.mdi\" is no MDI unit (BAD_ITEM_LENGTH 17)"},
        {"robustness mode unreadable at the first send",
         [](ScriptedSource& aSource) { aSource.AddUnitWithoutRobustnessMode(MakeMdiUnit(0, 0)); },
         "\nMDI INPUT FILE IS CORRUPTED!!!\n", 1, 78,
         "the first unit of \"rec.mdi\" to be sent has no robustness mode (no \"robm\" item)"},
        {"receive failure", [](ScriptedSource& aSource) { aSource.AddFailure(BAD_ADDRESS); },
         "\nMDIRcvError " + std::to_string(BAD_ADDRESS), 0, 1, "MDIRcvError 5"},
        {"no unit in the whole first wait", [](ScriptedSource& aSource) { aSource.AddTimeOut(); }, "\nTimeOutMDI", 0,
         78, "no MDI unit came from \"rec.mdi\" in 6 s"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        Rig lRig;
        lCase.mScript(lRig.mSource);
        EXPECT_EQ(lRig.Play(), lCase.mStatus);
        EXPECT_EQ(lRig.mOutput, lCase.mOutput);
        EXPECT_EQ(lRig.mErrors, "mdiplayer: " + lCase.mCause + "\n");
        EXPECT_EQ(lRig.mKeys.Waits(), lCase.miuKeyWaits);
        EXPECT_EQ(lRig.mSource.Receives(), 1u);
        EXPECT_TRUE(lRig.Sent().empty());
    }
}

// What the sending side reports after a send ends the run: the recording
// limit of a file destination stops and deletes both ends; any other status
// is a failure. Both wait for a key. The summary still counts the units
// that went out before the ends were deleted.
TEST_F(PlayoutLoopTest, SendingStatusEndsTheRun)
{
    const struct {
        const char* mName;
        int32_t miStatus;
        int mExit;
        std::string mMessage;
        uint32_t miuStopped;
        std::string mHow;
        std::string mErrors;
    } kCases[] = {
        {"recording complete", END_OF_FILE, 0, "\n\nOutput file \"rec.mdi\" recorded.\n\nPress any key to exit\n", 1,
         "with the output recorded", ""},
        {"send failed", SEND_FAILED, 1, "DRM Sender Error 12\n", 0,
         "by a failure: DRM Sender Error 12 (the destination does not answer)",
         "mdiplayer: the destination does not answer\n"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        Rig lRig;
        lRig.mOptions.mbReport = true;
        lRig.mSource.AddUnits(MakeMdiUnits(6));
        lRig.mSink.SetStatusAfter(3, lCase.miStatus);
        lRig.mSink.SetFailure("the destination does not answer");
        lRig.mSink.SetFigures({3, 4200, 1});
        EXPECT_EQ(lRig.Play(), lCase.mExit);
        EXPECT_EQ(lRig.mErrors, lCase.mErrors);
        EXPECT_EQ(lRig.Sent().size(), 3u);
        EXPECT_EQ(lRig.mSink.ciuStopped, lCase.miuStopped);
        EXPECT_EQ(lRig.mKeys.Waits(), 1u);
        EXPECT_EQ(WithoutTimes(lRig.mOutput),
                  kModeBlock + Spinner("|/") + lCase.mMessage +
                      "Summary: file rec.mdi, destination 127.0.0.1:9998, 3 units sent, 0 passes, elapsed 0.8 s, "
                      "ended " + lCase.mHow + "; 3 datagrams, 4200 bytes, 1 failed send, 0 late units\n");
        const std::string lJson = lRig.mpReport->Json(lCase.mExit);
        EXPECT_NE(lJson.find(R"("units_sent":3,"datagrams":3,"bytes":4200,"failed_sends":1,"late_units":0,)"),
                  std::string::npos)
            << lJson;
        if (lCase.mExit != 0) {
            EXPECT_NE(lJson.find(R"x("detail":"DRM Sender Error 12 (the destination does not answer)")x"),
                      std::string::npos)
                << lJson;
        }
    }
}

// --quiet leaves the spinner out, and q then has no line to end.
TEST_F(PlayoutLoopTest, QuietPlayoutPrintsNoSpinner)
{
    Rig lRig;
    lRig.mLimits.mbQuiet = true;
    lRig.mSource.AddUnits(MakeMdiUnits(3));
    lRig.mKeys.Type('q', kStart + 800 * kMs + 1);
    EXPECT_EQ(lRig.Play(), 0);
    EXPECT_EQ(lRig.Sent().size(), 3u);
    EXPECT_EQ(lRig.mOutput, kModeBlock);
}

} // namespace
