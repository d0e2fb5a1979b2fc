#pragma once

#include "media/cli/ServiceOptions.h"
#include "media/generation/UnitGenerator.h"

#include <cstdint>
#include <string>

// What mdigen does: writes the units of a UnitGenerator through an MdiSink
// on a file address, under a temporary name renamed over the file at the
// end (or straight into a device or FIFO).
class GenerateCommand {
public:
    struct Settings {
        UnitGenerator::Settings mUnits;
        uint64_t miuUnits = 150;
        bool mbPft = true;
        bool mbFec = false;
        bool mbForce = false;
        std::string mOut;
        // The services as given; Parse puts them into mUnits.
        ServiceOptions mServices;
    };

    // -1 when the command line is good, else the exit status to end with.
    int Parse(int aiArgc, char* apszArgv[]);
    // Answers the exit status of a refusal before anything is written;
    // otherwise ends the process through ToolOutput::Exit.
    int Run();

    const Settings& GetSettings() const { return cSettings; }

private:
    Settings cSettings;
};
