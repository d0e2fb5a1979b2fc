#include "host/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include <sys/stat.h>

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

} // namespace

std::string SettingsStore::Path()
{
    return ChoosePath(std::getenv(PATH_VARIABLE), DEFAULT_PATH, OLD_PATH);
}

std::string SettingsStore::ChoosePath(const char* apszVariable, const std::string& aDefault, const std::string& aOld)
{
    if (apszVariable != nullptr && apszVariable[0] != '\0')
        return apszVariable;
    // Only a store that is not there gives way: one that is there but
    // unusable is reported under its own name.
    struct stat lStat {};
    if (::stat(aDefault.c_str(), &lStat) != 0 && errno == ENOENT && ::stat(aOld.c_str(), &lStat) == 0)
        return aOld;
    return aDefault;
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
    std::string lProblem;
    const bool lbFound = ReadUInt32From(Path(), apszKey, apszName, apiuValue, &lProblem);
    if (!lProblem.empty()) {
        // Every PFT layer reads the store: say it once, not once per layer.
        static std::mutex sMutex;
        static std::set<std::string> sSaid;
        std::lock_guard<std::mutex> lLock(sMutex);
        if (sSaid.insert(lProblem).second) {
            std::fprintf(stderr, "warning: %s\n", lProblem.c_str());
            std::fflush(stderr);
        }
    }
    return lbFound;
}

bool SettingsStore::ReadUInt32From(const std::string& aPath, const char* apszKey, const char* apszName,
                                   uint32_t* apiuValue, std::string* apProblem)
{
    std::string lProblem;
    bool lbFound = false;
    if (apszKey != nullptr && apszName != nullptr && apiuValue != nullptr) {
        IniFile lFile(RULES);
        std::string lReason;
        const IniFile::LoadResult leLoad = lFile.Load(aPath.c_str(), &lReason);
        std::string lText;
        if (leLoad == IniFile::LoadResult::REFUSED) {
            lProblem = "settings store \"" + aPath + "\": " + lReason + "; it is ignored";
        } else if (leLoad == IniFile::LoadResult::LOADED && lFile.Find(apszKey, apszName, &lText)) {
            uint32_t liuValue = 0;
            if (ParseUInt32(lText, &liuValue)) {
                *apiuValue = liuValue;
                lbFound = true;
            } else {
                lProblem = "settings store \"" + aPath + "\": \"" + apszName + "\" value \"" + lText +
                           "\" is not a number from 0 to 4294967295; it is ignored";
            }
        }
    }
    if (apProblem != nullptr) {
        *apProblem = lProblem;
    }
    return lbFound;
}
