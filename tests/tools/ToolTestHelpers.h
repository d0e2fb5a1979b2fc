#pragma once

// Helpers the tests of the companion programs share; compiled once into a
// library of their own rather than into every test program.

#include "support/FreeUdpPort.h"
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tooltest {

// The program's path in the build's bin directory.
std::string Program(const std::string& aName);

// Generous: machines are shared, and the programs pace themselves in
// 400 ms steps.
constexpr int kTimeoutMs = 30000;

struct ProgramRun {
    int miStatus = -1;
    std::string mOutput;
    std::string mErrors;
};

// Runs a program to its end in the current directory.
ProgramRun RunProgram(const std::string& aName, const std::vector<std::string>& aArguments,
                      int aiTimeoutMs = kTimeoutMs);

void WritePlayerSettings(const std::string& aInputFile, int aiPort);

// A number from mdiinfo's text summary ("  units:   12"), -1 if absent.
long long SummaryValue(const std::string& aOutput, const std::string& aLabel);

// mdiinfo's unit lines: "  IDX  dlfc=.. fac=.. size=.. str=.. data=.. items=..".
struct UnitLine {
    unsigned long muDlfc = 0;
    std::string mRest; // everything after the dlfc field, arrival time (and tist offset) cut off
};

std::vector<UnitLine> UnitLines(const std::string& aOutput);

// Points the framework's settings store at a file with the FEC strength,
// for the programs started while it lives.
class FecStrength {
public:
    explicit FecStrength(unsigned auErrors);
    ~FecStrength();
    FecStrength(const FecStrength&) = delete;
    FecStrength& operator=(const FecStrength&) = delete;

private:
    std::string cPath;
    std::string cOld;
    bool cbHadOld = false;
};

} // namespace tooltest
