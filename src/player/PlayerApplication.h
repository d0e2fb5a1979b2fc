#pragma once

#include "player/PlayerInterfaces.h"
#include "player/PlayerSettings.h"

// The player run without arguments: banner, settings, the two interfaces,
// then the playout loop until q or a fatal condition.
class PlayerApplication {
public:
    // Answers the exit status: 0 after q or a finished recording, 1 after
    // every failure.
    int Run();

private:
    PlayerSettings cSettings;
    PlayerInterfaces cInterfaces;
};
