// The playout loop driven in-process (see PlayoutRig.h): receive
// time-outs, the limits of the command line, status lines and the summary.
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

class PlayoutLimitsTest : public ::testing::Test {
protected:
    // Nothing should be written, but a trace line would land here.
    TempDir cDir;
};

// A receive that times out once units have come is reported and is no
// ending. After a long gap the pacing starts a new rhythm instead of
// sending a burst, and the send that opens it counts as late.
TEST_F(PlayoutLimitsTest, ReceiveTimeOutIsReportedAndPlayoutGoesOn)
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
TEST_F(PlayoutLimitsTest, QuitWaitsForTheReceiveInProgress)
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

// --loops and --duration end a run between two units, once the last unit
// sent has had its 400 ms; the summary and the JSON say how it ended.
TEST_F(PlayoutLimitsTest, LimitsEndTheRunOnceTheLastUnitHasHadItsTime)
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
TEST_F(PlayoutLimitsTest, StatusLinesComeWithOrWithoutTheSpinner)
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
TEST_F(PlayoutLimitsTest, StatusLinesAndDurationHoldWhileTheSourceIsSilent)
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
TEST_F(PlayoutLimitsTest, RunThatSentNothingFails)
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
    EXPECT_NE(lJson.find(R"x("detail":"no unit was sent in 1000 ms of playout (1 read)")x"), std::string::npos)
        << lJson;
}

} // namespace
