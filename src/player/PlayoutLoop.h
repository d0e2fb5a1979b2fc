#pragma once

#include "player/PlayerReport.h"
#include "player/PlayoutPacer.h"
#include "player/SuperFrameAlignment.h"

#include <cstdint>

class PlayerInterfaces;

// Takes MDI units from the receiving interface one by one, renumbers their
// frame counter, sends only those that continue a whole super-frame, and
// paces the sends at one DRM transmission frame per 400 ms.
class PlayoutLoop {
public:
    // Where a run may end besides q and the fatal conditions, and what it
    // leaves out. All zero: it plays for ever, as it always has.
    struct Limits {
        uint64_t miuUnitsToRead = 0; // units taken from the recording
        uint64_t miuMicros = 0;      // playout time
        bool mbQuiet = false;        // no spinner
    };

    // All are views: the interfaces and the report belong to the application.
    PlayoutLoop(PlayerInterfaces& aInterfaces, const char* apszInputFileName, PlayerReport& aReport,
                const Limits& aLimits);

    // Runs until q, a limit or a fatal condition; answers the exit status.
    int Run();

    // '|', '/', '-', backslash, by the frame counter.
    static char SpinnerCharacter(uint32_t aiuFrameCounter);

private:
    // One pass; answers PlayerConsole::CONTINUE or an exit status.
    int Pass();
    // A q waiting on the console; ends the open console line if so.
    bool QuitRequested();
    bool PassesDone() const;
    bool DurationOver() const;
    // Ends the run between two units, once the last unit sent has had its
    // time; answers the exit status.
    int EndBetweenUnits(PlayerReport::Ending aeEnding);

    PlayerInterfaces& cInterfaces;
    const char* cpszInputFileName;
    PlayerReport& cReport;
    const Limits cLimits;
    uint32_t ciuFrameCounter = 0;
    // Monotonic microseconds of the last send; 0 before the first.
    uint64_t ciuLastSend = 0;
    SuperFrameAlignment cAlignment;
    PlayoutPacer cPacer;
};
