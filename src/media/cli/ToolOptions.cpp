#include "media/cli/ToolOptions.h"

#include "host/JournalStream.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

bool ToolOptions::ParseUnsigned(const char* apszText, uint64_t aiuMin, uint64_t aiuMax, uint64_t* apiuValue)
{
    if (apszText == nullptr || *apszText < '0' || *apszText > '9') {
        return false;
    }
    errno = 0;
    char* lpEnd = nullptr;
    unsigned long long lValue = std::strtoull(apszText, &lpEnd, 10);
    if (errno != 0 || *lpEnd != '\0' || lValue < aiuMin || lValue > aiuMax) {
        return false;
    }
    *apiuValue = lValue;
    return true;
}

namespace {

bool IsDigit(char ac)
{
    return ac >= '0' && ac <= '9';
}

// Digits with at most one point and a decimal exponent: what strtod would
// also read as hex, "inf", "nan" or after blanks is no number here.
bool IsDecimal(const char* apszText)
{
    const char* p = apszText;
    bool lbDigits = false;
    while (IsDigit(*p)) {
        lbDigits = true;
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            lbDigits = true;
            ++p;
        }
    }
    if (!lbDigits) {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') {
            ++p;
        }
        if (!IsDigit(*p)) {
            return false;
        }
        while (IsDigit(*p)) {
            ++p;
        }
    }
    return *p == '\0';
}

} // namespace

bool ToolOptions::ParseSeconds(const char* apszText, double* apdValue)
{
    if (apszText == nullptr || !IsDecimal(apszText)) {
        return false;
    }
    errno = 0;
    char* lpEnd = nullptr;
    double lValue = std::strtod(apszText, &lpEnd);
    // Up to about 100 years; beyond that the microsecond arithmetic would
    // overflow.
    if (errno != 0 || *lpEnd != '\0' || !std::isfinite(lValue) || lValue < 0 || lValue > 3.0e9) {
        return false;
    }
    *apdValue = lValue;
    return true;
}

int ToolOptions::ParseWord(const char* apszText, const char* const* apszWords, int aiCount)
{
    if (apszText == nullptr) {
        return -1;
    }
    for (int i = 0; i < aiCount; ++i) {
        if (strcasecmp(apszText, apszWords[i]) == 0) {
            return i;
        }
    }
    return -1;
}

bool ToolOptions::Unsigned(const char* apszProgram, const char* apszOption, const char* apszText, uint64_t aiuMin,
                           uint64_t aiuMax, uint64_t* apiuValue)
{
    if (ParseUnsigned(apszText, aiuMin, aiuMax, apiuValue)) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: '%s' is not a number from %llu to %llu\n", apszProgram, apszOption,
                 apszText != nullptr ? apszText : "", static_cast<unsigned long long>(aiuMin),
                 static_cast<unsigned long long>(aiuMax));
    return false;
}

bool ToolOptions::Seconds(const char* apszProgram, const char* apszOption, const char* apszText, double* apdValue)
{
    if (ParseSeconds(apszText, apdValue)) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: '%s' is not a number of seconds\n", apszProgram, apszOption,
                 apszText != nullptr ? apszText : "");
    return false;
}

bool ToolOptions::Word(const char* apszProgram, const char* apszOption, const char* apszText,
                       const char* const* apszWords, int aiCount, const char* apszChoices, int* apiIndex)
{
    const int liIndex = ParseWord(apszText, apszWords, aiCount);
    if (liIndex >= 0) {
        *apiIndex = liIndex;
        return true;
    }
    UsageError(apszProgram, std::string(apszOption) + ": '" + (apszText != nullptr ? apszText : "") + "' is not " +
                                apszChoices);
    return false;
}

int ToolOptions::OtherOption(const char* apszProgram, int aiOption, const char* apszOptionText,
                             void (*apPrintHelp)())
{
    switch (aiOption) {
    case 'h':
        apPrintHelp();
        return 0;
    case 'V':
        PrintVersion(apszProgram);
        return 0;
    case ':':
        return UsageError(apszProgram, std::string("option '") + apszOptionText + "' needs a value");
    default:
        return UsageError(apszProgram, std::string("unknown option '") + apszOptionText + "'");
    }
}

bool ToolOptions::Positionals(const char* apszProgram, int aiCount, char* const* apszArguments,
                              std::initializer_list<const char*> aMissing)
{
    const int liWanted = static_cast<int>(aMissing.size());
    if (aiCount < liWanted) {
        UsageError(apszProgram, aMissing.begin()[aiCount]);
        return false;
    }
    if (aiCount > liWanted) {
        UsageError(apszProgram, std::string("unexpected argument '") + apszArguments[liWanted] + "'");
        return false;
    }
    return true;
}

void ToolOptions::PrintVersion(const char* apszProgram)
{
    std::printf("%s %s\n", apszProgram, VERSION);
}

int ToolOptions::UsageError(const char* apszProgram, const std::string& aMessage)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", apszProgram, aMessage.c_str(),
                 apszProgram);
    return USAGE_ERROR;
}

int ToolOptions::RunError(const char* apszProgram, const std::string& aMessage)
{
    // Under systemd the journal keeps it as an error.
    std::fprintf(stderr, "%s%s: %s\n", JournalStream::Prefix(2, JournalStream::ERR).c_str(), apszProgram,
                 aMessage.c_str());
    return RUN_ERROR;
}
