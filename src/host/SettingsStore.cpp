#include "host/SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

std::string Trim(const std::string& aText)
{
    const char* lszBlank = " \t\r\n";
    std::size_t liBegin = aText.find_first_not_of(lszBlank);
    if (liBegin == std::string::npos)
        return std::string();
    std::size_t liEnd = aText.find_last_not_of(lszBlank);
    return aText.substr(liBegin, liEnd - liBegin + 1);
}

bool SameText(const std::string& aLeft, const char* apszRight)
{
    return strcasecmp(aLeft.c_str(), apszRight) == 0;
}

} // namespace

std::string SettingsStore::Path()
{
    const char* lszPath = std::getenv(PATH_VARIABLE);
    if (lszPath != nullptr && lszPath[0] != '\0')
        return lszPath;
    return DEFAULT_PATH;
}

bool SettingsStore::ParseUInt32(const std::string& aText, uint32_t* apiuValue)
{
    std::string lText = Trim(aText);
    unsigned liBase = 10;
    std::size_t liPos = 0;
    if (lText.size() > 2 && lText[0] == '0' && (lText[1] == 'x' || lText[1] == 'X')) {
        liBase = 16;
        liPos = 2;
    }
    if (liPos >= lText.size())
        return false;
    uint64_t liuValue = 0;
    for (; liPos < lText.size(); ++liPos) {
        char c = lText[liPos];
        unsigned liDigit;
        if (c >= '0' && c <= '9')
            liDigit = static_cast<unsigned>(c - '0');
        else if (liBase == 16 && c >= 'a' && c <= 'f')
            liDigit = static_cast<unsigned>(c - 'a' + 10);
        else if (liBase == 16 && c >= 'A' && c <= 'F')
            liDigit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        liuValue = liuValue * liBase + liDigit;
        if (liuValue > 0xFFFFFFFFull)
            return false;
    }
    *apiuValue = static_cast<uint32_t>(liuValue);
    return true;
}

bool SettingsStore::ReadUInt32(const char* apszKey, const char* apszName, uint32_t* apiuValue)
{
    return ReadUInt32From(Path(), apszKey, apszName, apiuValue);
}

bool SettingsStore::ReadUInt32From(const std::string& aPath, const char* apszKey, const char* apszName,
                                   uint32_t* apiuValue)
{
    if (apszKey == nullptr || apszName == nullptr || apiuValue == nullptr)
        return false;
    FILE* lpFile = std::fopen(aPath.c_str(), "r");
    if (lpFile == nullptr)
        return false;

    bool lbInKey = false;
    bool lbFound = false;
    uint32_t liuValue = 0;
    std::string lLine;
    char lBuffer[512];
    // Lines are gathered whole, so a long line is never split into two.
    while (std::fgets(lBuffer, sizeof lBuffer, lpFile) != nullptr) {
        lLine += lBuffer;
        if (lLine.empty() || (lLine.back() != '\n' && !std::feof(lpFile)))
            continue;
        std::string lText = Trim(lLine);
        lLine.clear();
        if (lText.empty() || lText[0] == '#' || lText[0] == ';')
            continue;
        if (lText.front() == '[') {
            lbInKey = lText.back() == ']' && SameText(Trim(lText.substr(1, lText.size() - 2)), apszKey);
            continue;
        }
        if (!lbInKey)
            continue;
        std::size_t liEquals = lText.find('=');
        if (liEquals == std::string::npos || !SameText(Trim(lText.substr(0, liEquals)), apszName))
            continue;
        // The last line naming the value wins, as when a file is edited by
        // appending.
        lbFound = ParseUInt32(lText.substr(liEquals + 1), &liuValue);
    }
    std::fclose(lpFile);
    if (lbFound)
        *apiuValue = liuValue;
    return lbFound;
}
