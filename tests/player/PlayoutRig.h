#pragma once

#include "networking/wire/StatusCodes.h"
#include "player/PlayerConsole.h"
#include "player/PlayerOptions.h"
#include "player/PlayerReport.h"
#include "player/PlayoutLoop.h"
#include "support/PlayoutFakes.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

// The playout loop driven in-process: units from a scripted source, sends
// into a recording sink, keys typed at chosen moments of a clock that moves
// only when the loop waits. Every moment and every byte of the console is
// exact. Shared by the loop's test programs.
namespace playout_rig {

inline constexpr uint64_t kMs = 1000;
inline constexpr uint64_t kStart = FakeClock::START_MICROS;

// The block of the units MakeMdiUnit makes by default.
inline const std::string kModeBlock = "DRM Mode:\n"
                                      "\tSpectrum Occupancy => 10KHz\n"
                                      "\tRobustness Mode => B\n"
                                      "\tSDC Mode => 16QAM\n"
                                      "\tMSC Mode => 64QAM (standard)\n"
                                      "\tTime Interleaving => Long (2s)\n"
                                      "\n";

inline std::string Spinner(const std::string& aCharacters)
{
    std::string lLines;
    for (char lc : aCharacters) {
        lLines += std::string("\t\t*** ") + lc + " ***\r";
    }
    return lLines;
}

// The figures a summary ends with when the sink tells none.
inline const std::string kNoFigures = "; 0 datagrams, 0 bytes, 0 failed sends, 0 late units";

// Status and summary lines begin with the local time.
inline std::string WithoutTimes(const std::string& aText)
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

} // namespace playout_rig
