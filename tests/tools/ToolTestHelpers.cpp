#include "tools/ToolTestHelpers.h"

#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace tooltest {

std::string Program(const std::string& aName)
{
    // Appended step by step: GCC 12 warns (wrongly) on the chain of +.
    std::string lPath = TEST_BIN_DIR;
    lPath += '/';
    lPath += aName;
    return lPath;
}

ProgramRun RunProgram(const std::string& aName, const std::vector<std::string>& aArguments, int aiTimeoutMs)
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

void WritePlayerSettings(const std::string& aInputFile, int aiPort)
{
    std::ofstream("VANTREL Ondolix.ini", std::ios::binary)
        << "[Settings]\nInputFileName=" << aInputFile << "\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << aiPort
        << "\n";
}

long long SummaryValue(const std::string& aOutput, const std::string& aLabel)
{
    std::smatch lMatch;
    std::regex lPattern("\\n  " + aLabel + ":\\s+([0-9]+)");
    if (std::regex_search(aOutput, lMatch, lPattern)) {
        return std::stoll(lMatch[1]);
    }
    return -1;
}

std::vector<UnitLine> UnitLines(const std::string& aOutput)
{
    std::vector<UnitLine> lLines;
    std::regex lPattern("^ *[0-9]+  dlfc=([0-9]+) (fac=[^\\n]*?)(  t=[0-9.]+( offset=[-+0-9.]+ms)?)?$");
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

FecStrength::FecStrength(unsigned auErrors)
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

FecStrength::~FecStrength()
{
    if (cbHadOld) {
        setenv("DRM_SETTINGS_FILE", cOld.c_str(), 1);
    } else {
        unsetenv("DRM_SETTINGS_FILE");
    }
    unlink(cPath.c_str());
}

} // namespace tooltest
