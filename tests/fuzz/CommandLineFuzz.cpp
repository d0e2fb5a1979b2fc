// Command lines: the input is a choice byte, then the arguments, one per
// line (or NUL). The player's and each tool's whole command line is parsed
// as the program parses it; or every argument goes through the tools'
// checked readers on its own: numbers, seconds, choice words, the
// positional arguments and the options' last cases.

#include "FuzzSupport.h"

#include "media/cli/CopyCommand.h"
#include "media/cli/GenerateCommand.h"
#include "media/cli/InfoCommand.h"
#include "media/cli/ToolOptions.h"
#include "player/PlayerCommandLine.h"
#include "player/PlayerOptions.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void NoHelp() {}

bool AllDigits(const char* apszText)
{
    if (*apszText == '\0')
        return false;
    for (const char* p = apszText; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

std::vector<char*> Arguments(const char* apszProgram, std::vector<std::string>& aWords)
{
    std::vector<char*> lArgv;
    lArgv.push_back(const_cast<char*>(apszProgram));
    for (std::string& lWord : aWords)
        lArgv.push_back(lWord.data());
    lArgv.push_back(nullptr);
    return lArgv;
}

// What a tool's Parse answers: -1 to go on, 0 after --help or --version,
// else a usage error.
template <class Command>
const typename Command::Settings* CheckTool(const char* apszProgram, std::vector<std::string>& aWords,
                                            Command& aCommand)
{
    std::vector<char*> lArgv = Arguments(apszProgram, aWords);
    const int liStatus = aCommand.Parse(int(lArgv.size() - 1), lArgv.data());
    FuzzCheck(liStatus == -1 || liStatus == 0 || liStatus == ToolOptions::USAGE_ERROR);
    return liStatus == -1 ? &aCommand.GetSettings() : nullptr;
}

void CheckCommands(int aiWhich, std::vector<std::string>& aWords)
{
    if (aiWhich == 0) {
        InfoCommand lCommand;
        if (const auto* lpSettings = CheckTool("mdiinfo", aWords, lCommand)) {
            FuzzCheck(lpSettings->miuPort <= 65535 && lpSettings->miuInterface <= 9);
            FuzzCheck(!lpSettings->mbJson || lpSettings->mbSummaryOnly);
        }
    } else if (aiWhich == 1) {
        CopyCommand lCommand;
        if (const auto* lpSettings = CheckTool("dcpcopy", aWords, lCommand))
            FuzzCheck(lpSettings->miuPort <= 65535 && std::isfinite(lpSettings->mdSeconds) &&
                      lpSettings->mdSeconds >= 0);
    } else {
        GenerateCommand lCommand;
        if (const auto* lpSettings = CheckTool("mdigen", aWords, lCommand))
            FuzzCheck(lpSettings->miuUnits >= 1 && lpSettings->miuUnits <= 1000000);
    }
}

void CheckPlayer(std::vector<std::string>& aWords)
{
    std::vector<char*> lArgv = Arguments("mdiplayer", aWords);
    // getopt starts afresh.
    optind = 0;
    PlayerOptions lOptions;
    int liStatus = -1;
    const bool lbPlay = PlayerCommandLine::Parse(int(lArgv.size() - 1), lArgv.data(), &lOptions, &liStatus);
    if (!lbPlay) {
        FuzzCheck(liStatus == 0 || liStatus == ToolOptions::USAGE_ERROR);
        return;
    }
    FuzzCheck(lOptions.mbReport == (lArgv.size() > 2));
    FuzzCheck(lOptions.mTraceDirectory.empty() || lOptions.mTraceDirectory[0] == '/');
    FuzzCheck(lOptions.mJsonPath.empty() || lOptions.mJsonPath[0] == '/' || lOptions.mJsonPath == "-");
    FuzzCheck(lOptions.miuProbeFailures >= 1);
}

void CheckTools(std::vector<std::string>& aWords)
{
    static const char* const kWords[] = {"mdi", "json", "text", "Zero"};
    for (const std::string& lWord : aWords) {
        const char* lpszText = lWord.c_str();
        uint64_t liuValue = 0;
        const uint64_t liuMax = lWord.size() % 3 == 0 ? UINT32_MAX : lWord.size() % 3 == 1 ? 65535 : UINT64_MAX;
        if (ToolOptions::Unsigned("tool", "--n", lpszText, 1, liuMax, &liuValue)) {
            FuzzCheck(AllDigits(lpszText) && liuValue >= 1 && liuValue <= liuMax);
            FuzzCheck(std::strtoull(lpszText, nullptr, 10) == liuValue);
        }
        double ldSeconds = -1;
        if (ToolOptions::Seconds("tool", "--time", lpszText, &ldSeconds))
            FuzzCheck(std::isfinite(ldSeconds) && ldSeconds >= 0 && ldSeconds <= 3.0e9);
        int liIndex = -2;
        if (ToolOptions::Word("tool", "--kind", lpszText, kWords, 4, "mdi, json, text or zero", &liIndex))
            FuzzCheck(liIndex >= 0 && liIndex < 4 && strcasecmp(lpszText, kWords[liIndex]) == 0);
        else
            FuzzCheck(ToolOptions::ParseWord(lpszText, kWords, 4) == -1);
    }
    std::vector<char*> lArguments;
    for (std::string& lWord : aWords)
        lArguments.push_back(lWord.data());
    const int liCount = int(lArguments.size());
    FuzzCheck(ToolOptions::Positionals("tool", liCount, lArguments.data(), {"no source given", "no destination"}) ==
              (liCount == 2));
    FuzzCheck(ToolOptions::Positionals("tool", liCount, lArguments.data(), {}) == (liCount == 0));
    if (liCount > 0 && !aWords[0].empty()) {
        const int liOption = (unsigned char)aWords[0][0];
        const int liStatus = ToolOptions::OtherOption("tool", liOption, lArguments[0], &NoHelp);
        FuzzCheck(liOption == 'h' || liOption == 'V' ? liStatus == 0 : liStatus == ToolOptions::USAGE_ERROR);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    FuzzSilenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize == 0 || aiSize > 4096)
        return 0;
    std::vector<std::string> lWords = FuzzWords(apData + 1, aiSize - 1, 64);
    if (aiSize == 1)
        lWords.clear();
    switch (apData[0] % 5) {
    case 0:
        CheckPlayer(lWords);
        break;
    case 1:
        CheckTools(lWords);
        break;
    default:
        CheckCommands(apData[0] % 5 - 2, lWords);
        break;
    }
    return 0;
}
