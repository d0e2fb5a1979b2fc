#pragma once

#include "player/PlayoutPacer.h"
#include "player/SuperFrameAlignment.h"

#include <cstdint>

class PlayerInterfaces;

// Takes MDI units from the receiving interface one by one, renumbers their
// frame counter, sends only those that continue a whole super-frame, and
// paces the sends at one DRM transmission frame per 400 ms.
class PlayoutLoop {
public:
    // Both are views: the interfaces belong to the application.
    PlayoutLoop(PlayerInterfaces& aInterfaces, const char* apszInputFileName);

    // Runs until q or a fatal condition; answers the exit status.
    int Run();

    // '|', '/', '-', backslash, by the frame counter.
    static char SpinnerCharacter(uint32_t aiuFrameCounter);

private:
    // One pass; answers PlayerConsole::CONTINUE or an exit status.
    int Pass();
    // A q waiting on the console; ends the open console line if so.
    bool QuitRequested();

    PlayerInterfaces& cInterfaces;
    const char* cpszInputFileName;
    uint32_t ciuFrameCounter = 0;
    // The last output left the cursor on a line that is not yet ended.
    bool cbLineOpen = false;
    SuperFrameAlignment cAlignment;
    PlayoutPacer cPacer;
};
