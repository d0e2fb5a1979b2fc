#pragma once

struct PlayerOptions;

// The player's command line. Without arguments it plays as it always has;
// the options add what running unattended needs.
class PlayerCommandLine {
public:
    static constexpr const char* VERSION = "1.0.0";

    // Answers true when the program should play, with *apOptions filled
    // in. Otherwise it has printed what was asked for (--help, --version)
    // or a usage error on standard error, and *apiStatus is the exit
    // status (0, or 2 for a wrong command line).
    static bool Parse(int aiArgumentCount, char** apszArguments, PlayerOptions* apOptions, int* apiStatus);
};
