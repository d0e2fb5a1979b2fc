#include "media/cli/OptionParser.h"

#include "media/cli/ToolOptions.h"

#include <getopt.h>

OptionParser::OptionParser(const char* apszProgram, void (*apPrintHelp)())
    : cpszProgram(apszProgram), cpPrintHelp(apPrintHelp)
{
}

void OptionParser::Add(const char* apszLong, char acShort, bool abValue, Handler aHandler)
{
    const int liCode = acShort != 0 ? static_cast<unsigned char>(acShort) : ciNextLongOnly++;
    cEntries.push_back({apszLong, liCode, abValue, std::move(aHandler)});
}

void OptionParser::Flag(const char* apszLong, char acShort, bool* apbFlag)
{
    Add(apszLong, acShort, false, [apbFlag](const char*) {
        *apbFlag = true;
        return true;
    });
}

int OptionParser::Parse(int aiArgc, char* apszArgv[], std::initializer_list<const char*> aMissing,
                        std::vector<std::string>* apArguments)
{
    // A leading ':' tells a missing value from an unknown option.
    std::string lShort = ":";
    std::vector<option> lLong;
    for (const Entry& lEntry : cEntries) {
        if (lEntry.miCode < 256) {
            lShort += static_cast<char>(lEntry.miCode);
            if (lEntry.mbValue) {
                lShort += ':';
            }
        }
        lLong.push_back({lEntry.mpszLong, lEntry.mbValue ? required_argument : no_argument, nullptr, lEntry.miCode});
    }
    lShort += "hV";
    lLong.push_back({"help", no_argument, nullptr, 'h'});
    lLong.push_back({"version", no_argument, nullptr, 'V'});
    lLong.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    // 0 starts a fresh scan, also when a command line was parsed before.
    optind = 0;
    int liOption = 0;
    while ((liOption = getopt_long(aiArgc, apszArgv, lShort.c_str(), lLong.data(), nullptr)) != -1) {
        const Entry* lpEntry = nullptr;
        for (const Entry& lEntry : cEntries) {
            if (lEntry.miCode == liOption) {
                lpEntry = &lEntry;
            }
        }
        if (lpEntry == nullptr) {
            return ToolOptions::OtherOption(cpszProgram, liOption, apszArgv[optind - 1], cpPrintHelp);
        }
        if (!lpEntry->mHandler(lpEntry->mbValue ? optarg : nullptr)) {
            return ToolOptions::USAGE_ERROR;
        }
    }
    if (!ToolOptions::Positionals(cpszProgram, aiArgc - optind, apszArgv + optind, aMissing)) {
        return ToolOptions::USAGE_ERROR;
    }
    apArguments->assign(apszArgv + optind, apszArgv + aiArgc);
    return -1;
}
