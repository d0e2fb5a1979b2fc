#include "player/PlayerSettings.h"

#include "host/FileSystem.h"
#include "host/ProfileFile.h"
#include "player/FailureCause.h"
#include "player/PlayerConsole.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr PlayerConsole::Blame kSetup = PlayerConsole::Blame::SETUP;

} // namespace

bool PlayerSettings::IsDottedDecimalAddress(const char* apszText)
{
    if (apszText == nullptr) {
        return false;
    }
    const char* lpszAt = apszText;
    for (int liPart = 0; liPart < 4; ++liPart) {
        if (liPart > 0 && *lpszAt++ != '.') {
            return false;
        }
        int liDigits = 0;
        int liValue = 0;
        // Stops after a fourth digit, which is enough to refuse the part below and keeps the value
        // at 9999 or less, so a long run of digits cannot overflow it.
        while (*lpszAt >= '0' && *lpszAt <= '9' && liDigits < 4) {
            liValue = liValue * 10 + (*lpszAt - '0');
            ++liDigits;
            ++lpszAt;
        }
        // Looks back at the part's first digit. A single "0" is allowed, "010" is not.
        const bool lbLeadingZero = liDigits > 1 && lpszAt[-liDigits] == '0';
        if (liDigits == 0 || liDigits > 3 || liValue > 255 || lbLeadingZero) {
            return false;
        }
    }
    return *lpszAt == '\0';
}

std::string PlayerSettings::GetInputPath() const
{
    if (cInputFolder.empty()) {
        return cszInputFileName;
    }
    // The separator is added only where the folder lacks one, so the root folder "/" gives "/name"
    // and not "//name".
    return cInputFolder + (cInputFolder.back() == '/' ? "" : "/") + cszInputFileName;
}

int PlayerSettings::Load(PlayerConsole& aConsole, const std::string& aConfigPath)
{
    cInputFolder.clear();
    // Every failure here is one of the settings: starting again mends none.
    aConsole.SetCause(kSetup, "");
    if (aConfigPath.empty()) {
        char lszDirectory[DIRECTORY_SIZE];
        if (FileSystem::GetCurrentDirectory(lszDirectory, sizeof lszDirectory) == 0) {
            aConsole.SetCause(kSetup, std::string("the current directory cannot be read: ") + std::strerror(errno));
            return aConsole.FailWithKey("Unable to find currentDirectory\n");
        }
        cSettingsPath = lszDirectory;
        // A root directory already ends in a separator.
        if (cSettingsPath.back() != '\\' && cSettingsPath.back() != '/') {
            cSettingsPath += '/';
        }
        cSettingsPath += FILE_NAME;
    } else {
        cSettingsPath = aConfigPath;
    }
    const std::string lMissing = "the settings file \"" + cSettingsPath + "\" cannot be read: ";
    if (!FileSystem::Exists(cSettingsPath.c_str())) {
        aConsole.SetCause(kSetup, lMissing + FailureCause::FileReason(cSettingsPath));
        return aConsole.FailWithKey("Missing \"%s\" file\n", cSettingsPath.c_str());
    }

    const auto NoKey = [this](const char* apszKey) {
        return "the settings file \"" + cSettingsPath + "\" gives no " + apszKey + "= in its [Settings] section";
    };
    ProfileFile lFile;
    std::string lReason;
    switch (lFile.Load(cSettingsPath.c_str(), &lReason)) {
    case IniFile::LoadResult::LOADED:
        break;
    case IniFile::LoadResult::ABSENT:
        aConsole.SetCause(kSetup, lMissing + FailureCause::FileReason(cSettingsPath));
        return aConsole.FailWithKey("Missing \"%s\" file\n", cSettingsPath.c_str());
    case IniFile::LoadResult::REFUSED:
        aConsole.SetCause(kSetup, "the settings file \"" + cSettingsPath + "\" is unusable: " + lReason);
        return aConsole.FailWithKey("ERROR: Unusable \"%s\" file: %s\n", cSettingsPath.c_str(),
                                          lReason.c_str());
    }
    if (lFile.String(SECTION, "InputFileName", "", cszInputFileName, sizeof cszInputFileName) == 0) {
        aConsole.SetCause(kSetup, NoKey("InputFileName"));
        return aConsole.FailWithKey("ERROR: Missing \"%s\" setting\n", "InputFileName");
    }
    if (lFile.String(SECTION, "DrmOutputAddress", "", cszDrmOutputAddress, sizeof cszDrmOutputAddress) == 0) {
        aConsole.SetCause(kSetup, NoKey("DrmOutputAddress"));
        return aConsole.FailWithKey("ERROR: Missing \"%s\" setting\n", "DrmOutputAddress");
    }
    // The transport would take "::1" as 0.0.0.1, "10" as 0.0.0.10 and
    // "127.0.0.010" as octal, and "host:port" would override the port:
    // anything but the plain form is refused before a socket exists.
    if (!IsDottedDecimalAddress(cszDrmOutputAddress)) {
        aConsole.SetCause(kSetup, FailureCause::NotDotted(cszDrmOutputAddress));
        return aConsole.FailWithKey(
            "ERROR: \"%s\" setting is not an IPv4 address in dotted-decimal form: \"%s\"\n", "DrmOutputAddress",
            cszDrmOutputAddress);
    }
    const size_t liuSlash = aConfigPath.rfind('/');
    if (liuSlash != std::string::npos && cszInputFileName[0] != '/') {
        cInputFolder = liuSlash == 0 ? "/" : aConfigPath.substr(0, liuSlash);
    }
    ciDrmOutputPort = lFile.Int(SECTION, "DrmOutputPort", -1);
    if (ciDrmOutputPort == -1) {
        aConsole.SetCause(kSetup, NoKey("DrmOutputPort"));
        return aConsole.FailWithKey("ERROR: Missing \"%s\" setting\n", "DrmOutputPort");
    }
    if (ciDrmOutputPort > MAX_PORT || ciDrmOutputPort < MIN_PORT) {
        // A value that is no number reads as 0: the line names what was written.
        char lszText[64] = {};
        lFile.String(SECTION, "DrmOutputPort", "", lszText, sizeof lszText);
        const std::string lValue = std::to_string(ciDrmOutputPort);
        const std::string lReads =
            lszText == lValue ? lValue : std::string(lszText) + " reads as " + lValue + ", which";
        aConsole.SetCause(kSetup, "DrmOutputPort=" + lReads +
                                      " is outside the ports 1025 to 65535 a destination may have");
        return aConsole.FailWithKey("ERROR: DRM IP PORT must be 1025<=%s<=65535, current value = %d\n",
                                          "DrmOutputPort", ciDrmOutputPort);
    }
    aConsole.SetCause(PlayerConsole::Blame::RUN, "");
    return PlayerConsole::CONTINUE;
}
