#include "networking/wire/StatusCodes.h"
#include "player/PlayerConsole.h"
#include "player/PlayerOptions.h"
#include "player/PlayerReport.h"
#include "player/PlayoutLoop.h"
#include "support/PlayoutFakes.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// The playout loop driven in-process: units from a scripted source, sends
// into a recording sink, keys typed at chosen moments of a clock that moves
// only when the loop waits. Every moment and every byte of the console is
// exact.
namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kStart = FakeClock::START_MICROS;

// The block of the units MakeMdiUnit makes by default.
const std::string kModeBlock = "DRM Mode:\n"
                               "\tSpectrum Occupancy => 10KHz\n"
                               "\tRobustness Mode => B\n"
                               "\tSDC Mode => 16QAM\n"
                               "\tMSC Mode => 64QAM (standard)\n"
                               "\tTime Interleaving => Long (2s)\n"
                               "\n";

std::string Spinner(const std::string& aCharacters)
{
    std::string lLines;
    for (char lc : aCharacters) {
        lLines += std::string("\t\t*** ") + lc + " ***\r";
    }
    return lLines;
}

// The figures a summary ends with when the sink tells none.
const std::string kNoFigures = "; 0 datagrams, 0 bytes, 0 failed sends, 0 late units";

// Status and summary lines begin with the local time.
std::string WithoutTimes(const std::string& aText)
{
    static const std::regex kTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    return std::regex_replace(aText, kTime, "");
}

// One playout with fakes for all its ports, the console's text collected
// (and noted among the events).
struct Rig {
    Rig()
        : mConsole(
              mKeys,
              [this](const std::string& aText) {
                  mOutput += aText;
                  mEvents.push_back("print " + aText);
              },
              [this](const std::string& aText) { mErrors += aText; })
    {
    }

    // Runs the loop to its end and finishes the report, as the program
    // does; answers the exit status.
    int Play()
    {
        mpReport = std::make_unique<PlayerReport>(mOptions, mConsole, mClock);
        mpReport->SetFile("rec.mdi");
        mpReport->SetDestination("127.0.0.1", 9998);
        mpReport->SetUnitsPerPass(miuUnitsPerPass);
        PlayoutLoop lLoop({mSource, mSink, mKeys, mClock}, mConsole, *mpReport, "rec.mdi", mLimits);
        return mpReport->Finish(lLoop.Run());
    }

    const std::vector<RecordingSink::Sent>& Sent() const { return mSink.cSent; }

    PlayoutEvents mEvents;
    FakeClock mClock{&mEvents};
    ScriptedKeys mKeys{mClock};
    ScriptedSource mSource{mClock, &mEvents};
    RecordingSink mSink{mClock, &mEvents};
    std::string mOutput;
    std::string mErrors; // the cause lines
    PlayerConsole mConsole;
    PlayerOptions mOptions;
    PlayoutLoop::Limits mLimits;
    uint64_t miuUnitsPerPass = 0;
    std::unique_ptr<PlayerReport> mpReport;
};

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

// A receive that times out once units have come is reported and is no
// ending. After a long gap the pacing starts a new rhythm instead of
// sending a burst, and the send that opens it counts as late.
TEST_F(PlayoutLoopTest, ReceiveTimeOutIsReportedAndPlayoutGoesOn)
{
    Rig lRig;
    lRig.mSource.AddUnits(MakeMdiUnits(3));
    lRig.mSource.AddTimeOut();
    lRig.mSource.AddTimeOut();
    lRig.mKeys.Type('q', kStart + 25600 * kMs + 1);

    EXPECT_EQ(lRig.Play(), 0);
    const std::vector<uint64_t> lSentAtMs = {0, 400, 800, 12800, 13200, 13600, 25600};
    ASSERT_EQ(lRig.Sent().size(), lSentAtMs.size());
    for (size_t i = 0; i < lSentAtMs.size(); ++i) {
        EXPECT_EQ(lRig.Sent()[i].miuAtMicros, kStart + lSentAtMs[i] * kMs) << i;
    }
    EXPECT_EQ(lRig.mOutput, kModeBlock + Spinner("|/-") + "\nTimeOutMDI\nTimeOutMDI" + Spinner("\\|/") +
                                "\nTimeOutMDI\nTimeOutMDI" + Spinner("-") + "\n");
    EXPECT_EQ(lRig.mpReport->LateUnits(), 2u);
    EXPECT_EQ(lRig.mErrors, "");
}

// q is seen at the start of the next pass, which may come only after the
// receive's whole time-out.
TEST_F(PlayoutLoopTest, QuitWaitsForTheReceiveInProgress)
{
    Rig lRig;
    lRig.mSource.AddUnits(MakeMdiUnits(3));
    lRig.mSource.AddTimeOut();
    lRig.mKeys.Type('q', kStart + 800 * kMs + 1);
    EXPECT_EQ(lRig.Play(), 0);
    EXPECT_EQ(lRig.mSource.Receives(), 4u);
    EXPECT_GE(lRig.mClock.NowMicros(), kStart + 800 * kMs + ScriptedSource::TIME_OUT_MICROS);
    EXPECT_EQ(lRig.mOutput, kModeBlock + Spinner("|/-") + "\nTimeOutMDI\n");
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

// --loops and --duration end a run between two units, once the last unit
// sent has had its 400 ms; the summary and the JSON say how it ended.
TEST_F(PlayoutLoopTest, LimitsEndTheRunOnceTheLastUnitHasHadItsTime)
{
    auto Units = [](uint8_t aFirstIdentity) {
        return [aFirstIdentity](ScriptedSource& aSource) { aSource.AddUnits(MakeMdiUnits(3, aFirstIdentity)); };
    };
    const struct {
        const char* mName;
        std::function<void(ScriptedSource&)> mScript;
        uint64_t miuUnitsToRead;
        uint64_t miuDurationMs;
        uint64_t miuQuitAtMs; // 0: no key
        size_t miuSent;
        uint64_t miuEndMs;
        std::string mBeforeSummary;
        std::string mSummary;
        std::string mJsonEnding;
    } kCases[] = {
        // Identities 1, 2, 0: the first pass sends one unit, the second three.
        {"two passes", Units(1), 6, 0, 0, 4, 1600, "", "4 units sent, 2 passes, elapsed 1.6 s, ended after 2 passes",
         R"("ended":"passes","detail":null)"},
        // No unit starts once the duration is over.
        {"duration over at a grid point", Units(0), 0, 800, 0, 2, 800, "",
         "2 units sent, 1 pass, elapsed 0.8 s, ended after its duration of 0.8 s", R"("ended":"duration")"},
        {"duration over within a period", Units(0), 0, 1000, 0, 3, 1200, "",
         "3 units sent, 1 pass, elapsed 1.2 s, ended after its duration of 1 s", R"("ended":"duration")"},
        // The receive's wait is cut where the duration ends.
        {"duration over during a receive time-out",
         [](ScriptedSource& aSource) {
             aSource.AddUnits(MakeMdiUnits(1));
             aSource.AddTimeOut();
         },
         0, 1000, 0, 1, 1000, "", "1 unit sent, 0 passes, elapsed 1.0 s, ended after its duration of 1 s",
         R"("ended":"duration")"},
        {"q", Units(0), 0, 0, 1000, 3, 1200, "", "3 units sent, 1 pass, elapsed 1.2 s, ended by the q key",
         R"("ended":"quit")"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        Rig lRig;
        lRig.mOptions.mbReport = true;
        lRig.mOptions.mbQuiet = true;
        lRig.mOptions.miuDurationMicros = lCase.miuDurationMs * kMs;
        lRig.mLimits.mbQuiet = true;
        lRig.mLimits.miuUnitsToRead = lCase.miuUnitsToRead;
        lRig.mLimits.miuMicros = lCase.miuDurationMs * kMs;
        lRig.miuUnitsPerPass = 3;
        lCase.mScript(lRig.mSource);
        if (lCase.miuQuitAtMs != 0) {
            lRig.mKeys.Type('q', kStart + lCase.miuQuitAtMs * kMs);
        }
        EXPECT_EQ(lRig.Play(), 0);
        EXPECT_EQ(lRig.Sent().size(), lCase.miuSent);
        EXPECT_EQ(lRig.mClock.NowMicros(), kStart + lCase.miuEndMs * kMs);
        EXPECT_EQ(WithoutTimes(lRig.mOutput),
                  kModeBlock + lCase.mBeforeSummary + "Summary: file rec.mdi, destination 127.0.0.1:9998, " +
                      lCase.mSummary + kNoFigures + "\n");
        const std::string lJson = lRig.mpReport->Json(0);
        EXPECT_NE(lJson.find(lCase.mJsonEnding), std::string::npos) << lJson;
        EXPECT_NE(lJson.find("\"units_sent\":" + std::to_string(lCase.miuSent) + ","), std::string::npos) << lJson;
    }
}

// --status prints its lines on a line of their own, also between spinner
// lines, in a steady rhythm from the start of the playout.
TEST_F(PlayoutLoopTest, StatusLinesComeWithOrWithoutTheSpinner)
{
    auto Status = [](int aiSent, const char* apszElapsed) {
        return "Status: " + std::to_string(aiSent) + " units sent, 0 passes, elapsed " + apszElapsed +
               " s, destination 127.0.0.1:9998, probe not probed\n";
    };
    const std::string kSummary = "Summary: file rec.mdi, destination 127.0.0.1:9998, 6 units sent, 1 pass, elapsed "
                                 "2.4 s, ended after 1 pass" +
                                 kNoFigures + "\n";
    for (bool lbQuiet : {true, false}) {
        SCOPED_TRACE(lbQuiet ? "quiet" : "spinner");
        Rig lRig;
        lRig.mOptions.mbReport = true;
        lRig.mOptions.miuStatusMicros = 500 * kMs;
        lRig.mLimits.mbQuiet = lbQuiet;
        lRig.mLimits.miuUnitsToRead = 6;
        lRig.miuUnitsPerPass = 6;
        lRig.mSource.AddUnits(MakeMdiUnits(6));
        EXPECT_EQ(lRig.Play(), 0);
        // Passes start at 0, 0, 400, 800, ... ms: lines at 800, 1200, 1600.
        const std::string lBreak = lbQuiet ? "" : "\n";
        auto Spin = [&](const char* apszCharacters) { return lbQuiet ? "" : Spinner(apszCharacters); };
        EXPECT_EQ(WithoutTimes(lRig.mOutput), kModeBlock + Spin("|/-") + lBreak + Status(3, "0.8") + Spin("\\") +
                                                  lBreak + Status(4, "1.2") + Spin("|") + lBreak + Status(5, "1.6") +
                                                  Spin("/") + lBreak + kSummary);
    }
}

// Status lines and the duration hold while the source gives nothing: the
// receive's wait is cut at each, and the run ends when its time is over,
// not when the source's time-out is.
TEST_F(PlayoutLoopTest, StatusLinesAndDurationHoldWhileTheSourceIsSilent)
{
    Rig lRig;
    lRig.mOptions.mbReport = true;
    lRig.mOptions.mbQuiet = true;
    lRig.mOptions.miuStatusMicros = 500 * kMs;
    lRig.mOptions.miuDurationMicros = 3000 * kMs;
    lRig.mLimits.mbQuiet = true;
    lRig.mLimits.miuMicros = 3000 * kMs;
    lRig.mSource.AddUnits(MakeMdiUnits(1));
    lRig.mSource.AddTimeOut();
    EXPECT_EQ(lRig.Play(), 0);
    EXPECT_EQ(lRig.mClock.NowMicros(), kStart + 3000 * kMs);
    std::string lStatus;
    for (const char* lpszElapsed : {"0.5", "1.0", "1.5", "2.0", "2.5", "3.0"}) {
        lStatus += std::string("Status: 1 unit sent, 0 passes, elapsed ") + lpszElapsed +
                   " s, destination 127.0.0.1:9998, probe not probed\n";
    }
    EXPECT_EQ(WithoutTimes(lRig.mOutput), kModeBlock + lStatus +
                                              "Summary: file rec.mdi, destination 127.0.0.1:9998, 1 unit sent, 0 "
                                              "passes, elapsed 3.0 s, ended after its duration of 3 s" +
                                              kNoFigures + "\n");
}

// A run that sent nothing did not do its job: it ends as its limit says,
// with status 1 and the cause on a line of its own.
TEST_F(PlayoutLoopTest, RunThatSentNothingFails)
{
    Rig lRig;
    lRig.mOptions.mbReport = true;
    lRig.mOptions.miuDurationMicros = 1000 * kMs;
    lRig.mLimits.miuMicros = 1000 * kMs;
    // A second frame of a super-frame, which is never sent without its
    // first.
    lRig.mSource.AddUnit(MakeMdiUnit(0, 1));
    lRig.mSource.AddTimeOut();
    EXPECT_EQ(lRig.Play(), PlayerConsole::EXIT_FAILURE_STATUS);
    EXPECT_TRUE(lRig.Sent().empty());
    EXPECT_EQ(lRig.mClock.NowMicros(), kStart + 1000 * kMs);
    EXPECT_EQ(WithoutTimes(lRig.mOutput), "Summary: file rec.mdi, destination 127.0.0.1:9998, 0 units sent, 0 passes, "
                                          "elapsed 1.0 s, ended after its duration of 1 s" +
                                              kNoFigures + "\n");
    EXPECT_EQ(lRig.mErrors, "mdiplayer: no unit was sent in 1000 ms of playout (1 read)\n");
    const std::string lJson = lRig.mpReport->Json(PlayerConsole::EXIT_FAILURE_STATUS);
    EXPECT_NE(lJson.find(R"x("detail":"no unit was sent in 1000 ms of playout (1 read)")x"), std::string::npos) << lJson;
}

} // namespace
