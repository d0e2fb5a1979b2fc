#pragma once

// Helpers the tests of the companion programs share (header only: the test
// programs are built one per *Test.cpp).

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

inline std::string Program(const std::string& aName)
{
    return std::string(TEST_BIN_DIR) + "/" + aName;
}

// Generous: machines are shared, and the programs pace themselves in
// 400 ms steps.
constexpr int kTimeoutMs = 30000;

struct ProgramRun {
    int miStatus = -1;
    std::string mOutput;
    std::string mErrors;
};

// Runs a program to its end in the current directory.
inline ProgramRun RunProgram(const std::string& aName, const std::vector<std::string>& aArguments,
                      int aiTimeoutMs = kTimeoutMs)
{
    PlayerProcess lProcess;
    ProgramRun lRun;
    if (!lProcess.Start(Program(aName), aArguments)) {
        return lRun;
    }
    lProcess.CloseInput();
    lRun.miStatus = lProcess.Wait(aiTimeoutMs);
    lRun.mOutput = lProcess.Output();
    lRun.mErrors = lProcess.Errors();
    EXPECT_FALSE(lProcess.SanitizerReported()) << aName << ": " << lRun.mErrors;
    return lRun;
}

inline void WritePlayerSettings(const std::string& aInputFile, int aiPort)
{
    std::ofstream("VANTREL Ondolix.ini", std::ios::binary)
        << "[Settings]\nInputFileName=" << aInputFile << "\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << aiPort
        << "\n";
}

// A number from mdiinfo's text summary ("  units:   12"), -1 if absent.
inline long long SummaryValue(const std::string& aOutput, const std::string& aLabel)
{
    std::smatch lMatch;
    std::regex lPattern("\\n  " + aLabel + ":\\s+([0-9]+)");
    if (std::regex_search(aOutput, lMatch, lPattern)) {
        return std::stoll(lMatch[1]);
    }
    return -1;
}

// mdiinfo's unit lines: "  IDX  dlfc=.. fac=.. size=.. str=.. data=.. items=..".
struct UnitLine {
    unsigned long muDlfc = 0;
    std::string mRest; // everything after the dlfc field, arrival time cut off
};

inline std::vector<UnitLine> UnitLines(const std::string& aOutput)
{
    std::vector<UnitLine> lLines;
    std::regex lPattern("^ *[0-9]+  dlfc=([0-9]+) (fac=[^\\n]*?)(  t=[0-9.]+)?$");
    std::istringstream lStream(aOutput);
    std::string lLine;
    while (std::getline(lStream, lLine)) {
        std::smatch lMatch;
        if (std::regex_match(lLine, lMatch, lPattern)) {
            lLines.push_back({std::stoul(lMatch[1]), lMatch[2]});
        }
    }
    return lLines;
}

// Points the framework's settings store at a file with the FEC strength,
// for the programs started while it lives.
class FecStrength {
public:
    explicit FecStrength(unsigned auErrors)
    {
        char lszPath[] = "/tmp/tools-settings-XXXXXX";
        int liFd = mkstemp(lszPath);
        if (liFd >= 0) {
            close(liFd);
        }
        cPath = lszPath;
        std::ofstream(cPath) << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = " << auErrors << "\n";
        const char* lpszOld = getenv("DRM_SETTINGS_FILE");
        cbHadOld = lpszOld != nullptr;
        if (cbHadOld) {
            cOld = lpszOld;
        }
        setenv("DRM_SETTINGS_FILE", cPath.c_str(), 1);
    }
    ~FecStrength()
    {
        if (cbHadOld) {
            setenv("DRM_SETTINGS_FILE", cOld.c_str(), 1);
        } else {
            unsetenv("DRM_SETTINGS_FILE");
        }
        unlink(cPath.c_str());
    }
    FecStrength(const FecStrength&) = delete;
    FecStrength& operator=(const FecStrength&) = delete;

private:
    std::string cPath;
    std::string cOld;
    bool cbHadOld = false;
};

} // namespace tooltest
