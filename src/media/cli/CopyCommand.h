#pragma once

#include <cstdint>
#include <string>

// What dcpcopy does: moves MDI units from an MdiSource to an MdiSink, paced
// or as fast as they come, and says how many arrived.
class CopyCommand {
public:
    struct Settings {
        uint64_t miuCount = 0;
        double mdSeconds = 0;
        bool mbPace = false;
        bool mbQuiet = false;
        bool mbVerbose = false;
        bool mbForce = false;
        uint64_t miuInterface = 0;
        uint64_t miuPort = 0;
        std::string mSource;
        std::string mDestination;
    };

    // -1 when the command line is good, else the exit status to end with.
    int Parse(int aiArgc, char* apszArgv[]);
    // Answers the exit status of a refusal before anything is opened;
    // otherwise ends the process through ToolOutput::Exit.
    int Run();

    const Settings& GetSettings() const { return cSettings; }

private:
    Settings cSettings;
};
