// Settings files as the INI reader, the profile reader and the settings
// store take them: the input is the file. Each section and name the text
// seems to hold is looked up under both readers' rules, and the store's
// answer must be the reader's value read as the store's number.

#include "FuzzSupport.h"

#include "host/IniFile.h"
#include "host/ProfileFile.h"
#include "host/SettingsStore.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const FILE_NAME = "settings.ini";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& aText)
{
    size_t liBegin = 0;
    size_t liEnd = aText.size();
    while (liBegin < liEnd && IsBlank(aText[liBegin]))
        ++liBegin;
    while (liEnd > liBegin && IsBlank(aText[liEnd - 1]))
        --liEnd;
    return aText.substr(liBegin, liEnd - liBegin);
}

// Section names ("[x]") and value names ("x =") as a reader might see them,
// plus the names the programs ask for.
void Names(const uint8_t* apData, size_t aiSize, std::vector<std::string>* apSections,
           std::vector<std::string>* apNames)
{
    *apSections = {"SOFTWARE\\VANTREL\\Drm\\Settings", "Settings", ""};
    *apNames = {"PftSupportedErrors", "InputFileName", "DrmOutputAddress", "DrmOutputPort"};
    std::string lLine;
    for (size_t i = 0; i <= aiSize && apSections->size() < 6 && apNames->size() < 10; ++i) {
        if (i < aiSize && apData[i] != '\n') {
            lLine += char(apData[i]);
            continue;
        }
        const std::string lText = Trimmed(lLine);
        lLine.clear();
        if (!lText.empty() && lText[0] == '[') {
            const size_t liClose = lText.find(']');
            apSections->push_back(Trimmed(lText.substr(1, liClose == std::string::npos ? std::string::npos
                                                                                         : liClose - 1)));
        } else if (const size_t liEquals = lText.find('='); liEquals != std::string::npos) {
            apNames->push_back(Trimmed(lText.substr(0, liEquals)));
        }
    }
}

// The store's numbers by another route: decimal, or hexadecimal after 0x,
// nothing else, at most 32 bits.
bool StoreNumber(const std::string& aText, uint32_t* apiuValue)
{
    const std::string lText = Trimmed(aText);
    const bool lbHex = lText.size() > 2 && lText[0] == '0' && (lText[1] == 'x' || lText[1] == 'X');
    const std::string lDigits = lbHex ? lText.substr(2) : lText;
    if (lDigits.empty() || lDigits.find_first_not_of(lbHex ? "0123456789abcdefABCDEF" : "0123456789") !=
                               std::string::npos)
        return false;
    const size_t liFirst = std::min(lDigits.find_first_not_of('0'), lDigits.size());
    if (lDigits.size() - liFirst > (lbHex ? 8u : 10u))
        return false;
    const unsigned long long liuValue = std::strtoull(lDigits.c_str(), nullptr, lbHex ? 16 : 10);
    if (liuValue > 0xFFFFFFFFull)
        return false;
    *apiuValue = uint32_t(liuValue);
    return true;
}

void CheckValue(const std::string& aValue)
{
    FuzzCheck(aValue.find('\n') == std::string::npos);
    FuzzCheck(aValue.empty() || (!IsBlank(aValue.front()) && !IsBlank(aValue.back())));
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
    if (aiSize > IniFile::MAX_FILE_SIZE + 64 || !FuzzWriteFile(FILE_NAME, apData, aiSize))
        return 0;
    std::vector<std::string> lSections;
    std::vector<std::string> lNames;
    Names(apData, aiSize, &lSections, &lNames);

    IniFile lStore(SettingsStore::RULES);
    ProfileFile lProfile;
    std::string lReason;
    const IniFile::LoadResult leStore = lStore.Load(FILE_NAME, &lReason);
    const IniFile::LoadResult leProfile = lProfile.Load(FILE_NAME, &lReason);
    FuzzCheck(leStore == leProfile);
    FuzzCheck((leStore == IniFile::LoadResult::LOADED) == (aiSize <= IniFile::MAX_FILE_SIZE));

    for (const std::string& lSection : lSections) {
        for (const std::string& lName : lNames) {
            std::string lValue;
            const bool lbFound = lStore.Find(lSection.c_str(), lName.c_str(), &lValue);
            if (lbFound)
                CheckValue(lValue);

            // The store: its value is the reader's, read as a number.
            uint32_t liuValue = 0xA5A5A5A5u;
            std::string lProblem;
            const bool lbNumber =
                SettingsStore::ReadUInt32From(FILE_NAME, lSection.c_str(), lName.c_str(), &liuValue, &lProblem);
            uint32_t liuExpected = 0;
            const bool lbExpected = lbFound && StoreNumber(lValue, &liuExpected);
            FuzzCheck(lbNumber == lbExpected);
            FuzzCheck(lbNumber ? liuValue == liuExpected : liuValue == 0xA5A5A5A5u);
            FuzzCheck(lProblem.empty() == (leStore != IniFile::LoadResult::REFUSED && (lbNumber || !lbFound)));
            uint32_t liuParsed = 0;
            FuzzCheck(!lbFound || SettingsStore::ParseUInt32(lValue, &liuParsed) == lbExpected);

            // The profile: a string cut to the buffer, always terminated.
            char lszBuffer[8];
            std::memset(lszBuffer, 'x', sizeof lszBuffer);
            const uint32_t liuSize = uint32_t(lValue.size() % sizeof lszBuffer) + 1;
            const uint32_t liuCopied =
                lProfile.String(lSection.c_str(), lName.c_str(), "dflt", lszBuffer, liuSize);
            FuzzCheck(liuCopied < liuSize && lszBuffer[liuCopied] == '\0');
            static char lszWhole[IniFile::MAX_FILE_SIZE + 1];
            const uint32_t liuWhole = lProfile.String(lSection.c_str(), lName.c_str(), nullptr, lszWhole,
                                                      sizeof lszWhole);
            // Unquoted, a value may keep blanks inside its quotes.
            FuzzCheck(liuWhole < sizeof lszWhole && lszWhole[liuWhole] == '\0');
            FuzzCheck(std::memchr(lszWhole, '\n', liuWhole) == nullptr);
            const int32_t liInt = lProfile.Int(lSection.c_str(), lName.c_str(), -7);
            if (liuWhole == 0)
                FuzzCheck(liInt == -7);
        }
    }
    return 0;
}
