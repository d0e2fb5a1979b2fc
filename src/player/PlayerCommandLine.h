#pragma once

// The player takes no arguments; --help and --version are the only ones it
// understands.
class PlayerCommandLine {
public:
    static constexpr const char* VERSION = "1.0.0";

    // Answers false when the program should run as usual (no arguments);
    // otherwise prints what was asked for (or a usage error on standard
    // error) and sets *apiStatus to the exit status.
    static bool Handle(int aiArgumentCount, char** apszArguments, int* apiStatus);
};
