#pragma once

#include "player/PlayerReport.h"
#include "player/PlayoutPacer.h"
#include "player/SuperFrameAlignment.h"

#include "networking/wire/Outcome.h"

#include <cstdint>

class KeySource;
class MDIUnit;
class PlayerConsole;
class PlayoutClock;
class PlayoutObserver;
class SfnTimestamps;
class UnitSink;
class UnitSource;

// Takes MDI units from the source one by one, renumbers their frame
// counter, sends only those that continue a whole super-frame, and paces
// the sends at one DRM transmission frame per 400 ms.
class PlayoutLoop {
public:
    // What the loop plays from and to, and what it is paced and stopped
    // by: in the program the two interfaces, the console's keys and the
    // host's clock. All are views that outlive the loop.
    struct Ports {
        UnitSource& mSource;
        UnitSink& mSink;
        KeySource& mKeys;
        PlayoutClock& mClock;
    };

    // Where a run may end besides q and the fatal conditions, and what it
    // leaves out. All zero: it plays for ever, as it always has.
    struct Limits {
        uint64_t miuUnitsToRead = 0; // units taken from the recording
        uint64_t miuMicros = 0;      // playout time
        bool mbQuiet = false;        // no spinner
    };

    // The console, the report and the file name are views as well; the
    // name is the one the recording's end message shows.
    PlayoutLoop(const Ports& aPorts, PlayerConsole& aConsole, PlayerReport& aReport, const char* apszInputFileName,
                const Limits& aLimits);

    // Told of every pass and send; a view, or null (the default).
    void SetObserver(PlayoutObserver* apObserver) { cpObserver = apObserver; }
    // Stamps each unit with its "tist" item before it goes out; a view, or
    // null (the default: units go out as recorded).
    void SetTimestamps(SfnTimestamps* apTimestamps) { cpTimestamps = apTimestamps; }

    // Runs until q, a limit or a fatal condition; answers the exit status.
    int Run();

    // How long a receive waits for a unit before it counts as a time-out;
    // the first unit of a run must come within it.
    static constexpr uint64_t RECEIVE_WAIT_MICROS = 6000000;
    // A send more than this after its grid point counts as late.
    static constexpr uint64_t LATE_MICROS = 1000;

    // '|', '/', '-', backslash, by the frame counter.
    static char SpinnerCharacter(uint32_t aiuFrameCounter);

private:
    // One pass; answers PlayerConsole::CONTINUE or an exit status.
    int Pass();
    // A q waiting on the console; ends the open console line if so.
    bool QuitRequested();
    bool PassesDone() const;
    bool DurationOver() const;
    // Waits for the unit's point of the pacing grid.
    void Pause();
    // Ends the run between two units, once the last unit sent has had its
    // time; answers the exit status.
    int EndBetweenUnits(PlayerReport::Ending aeEnding);
    // The sink's status after a send: CONTINUE, or the ending it calls for.
    int CheckSendStatus();
    // The source's receive, its wait cut where a status line or the end of
    // the duration falls: those hold whatever the source does.
    Outcome Receive(MDIUnit* apUnit);
    // The receive's whole wait came to nothing.
    int TimedOut();

    UnitSource& cSource;
    UnitSink& cSink;
    KeySource& cKeys;
    PlayoutClock& cClock;
    PlayerConsole& cConsole;
    PlayerReport& cReport;
    const char* cpszInputFileName;
    const Limits cLimits;
    uint32_t ciuFrameCounter = 0;
    bool cbSentAny = false;
    // Clock reading of the last send.
    uint64_t ciuLastSend = 0;
    SuperFrameAlignment cAlignment;
    PlayoutPacer cPacer;
    PlayoutObserver* cpObserver = nullptr;
    SfnTimestamps* cpTimestamps = nullptr;
    // The grid point the last pause waited for.
    uint64_t ciuDue = 0;
};
