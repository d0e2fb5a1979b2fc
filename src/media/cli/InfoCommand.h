#pragma once

#include "media/monitor/FeedServe.h"

#include <cstdint>
#include <string>

// What mdiinfo does: reads a recording, a capture or a live feed once
// through MdiSource, prints a line per unit and the summary (UnitStatistics).
class InfoCommand {
public:
    struct Settings {
        uint64_t miuCount = 0;
        double mdSeconds = 0;
        bool mbSummaryOnly = false;
        bool mbJson = false;
        // One JSON object per unit instead of its text line.
        bool mbJsonLines = false;
        bool mbVerbose = false;
        uint64_t miuInterface = 0;
        uint64_t miuPort = 0;
        std::string mSource;
    };

    // -1 when the command line is good, else the exit status to end with.
    int Parse(int aiArgc, char* apszArgv[]);
    // Ends the process through ToolOutput::Exit.
    [[noreturn]] void Run();

    const Settings& GetSettings() const { return cSettings; }

private:
    Settings cSettings;
    // --serve and the alarms.
    FeedServe cServe{"mdiinfo"};
};
