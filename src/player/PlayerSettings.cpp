#include "player/PlayerSettings.h"

#include "host/FileSystem.h"
#include "host/ProfileFile.h"
#include "player/PlayerConsole.h"


int PlayerSettings::Load()
{
    char lszDirectory[DIRECTORY_SIZE];
    if (FileSystem::GetCurrentDirectory(lszDirectory, sizeof lszDirectory) == 0) {
        return PlayerConsole::FailWithKey("Unable to find currentDirectory\n");
    }
    cSettingsPath = lszDirectory;
    // A root directory already ends in a separator.
    if (cSettingsPath.back() != '\\' && cSettingsPath.back() != '/') {
        cSettingsPath += '/';
    }
    cSettingsPath += FILE_NAME;
    if (!FileSystem::Exists(cSettingsPath.c_str())) {
        return PlayerConsole::FailWithKey("Missing \"%s\" file\n", cSettingsPath.c_str());
    }

    const char* lpszPath = cSettingsPath.c_str();
    if (ProfileFile::GetString(SECTION, "InputFileName", "", cszInputFileName, sizeof cszInputFileName,
                               lpszPath) == 0) {
        return PlayerConsole::FailWithKey("ERROR: Missing \"%s\" setting\n", "InputFileName");
    }
    if (ProfileFile::GetString(SECTION, "DrmOutputAddress", "", cszDrmOutputAddress,
                               sizeof cszDrmOutputAddress, lpszPath) == 0) {
        return PlayerConsole::FailWithKey("ERROR: Missing \"%s\" setting\n", "DrmOutputAddress");
    }
    ciDrmOutputPort = ProfileFile::GetInt(SECTION, "DrmOutputPort", -1, lpszPath);
    if (ciDrmOutputPort == -1) {
        return PlayerConsole::FailWithKey("ERROR: Missing \"%s\" setting\n", "DrmOutputPort");
    }
    if (ciDrmOutputPort > MAX_PORT || ciDrmOutputPort < MIN_PORT) {
        return PlayerConsole::FailWithKey("ERROR: DRM IP PORT must be 1025<=%s<=65535, current value = %d\n",
                                          "DrmOutputPort", ciDrmOutputPort);
    }
    return PlayerConsole::CONTINUE;
}
