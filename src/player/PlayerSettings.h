#pragma once

#include <cstdint>
#include <string>

class PlayerConsole;

// The player's three settings, read from "VANTREL Ondolix.ini" in the
// current working directory (or from the file the command line names),
// section "Settings".
class PlayerSettings {
public:
    static constexpr const char* FILE_NAME = "VANTREL Ondolix.ini";
    static constexpr const char* SECTION = "Settings";
    static constexpr uint32_t INPUT_FILE_NAME_SIZE = 260;
    static constexpr uint32_t OUTPUT_ADDRESS_SIZE = 100;
    // Linux paths are longer than the 260 characters of the original host.
    static constexpr uint32_t DIRECTORY_SIZE = 4096;
    static constexpr int32_t MIN_PORT = 1025;
    static constexpr int32_t MAX_PORT = 65535;

    // Locates the file, reads and checks the settings in the order
    // InputFileName, DrmOutputAddress, DrmOutputPort, printing the message
    // of the first failure. Answers PlayerConsole::CONTINUE or an exit status.
    // A non-empty aConfigPath is the file to read instead; a relative
    // InputFileName is then found in that file's folder.
    int Load(PlayerConsole& aConsole, const std::string& aConfigPath = "");

    const std::string& GetSettingsPath() const { return cSettingsPath; }
    // The folder a relative InputFileName lies in; empty for the current
    // directory.
    const std::string& GetInputFolder() const { return cInputFolder; }
    // The recording as seen from the current directory.
    std::string GetInputPath() const;

    // Four decimal numbers of 0 to 255 joined by dots, without leading
    // zeros, blanks or anything else: the one form the destination takes.
    static bool IsDottedDecimalAddress(const char* apszText);

    char cszInputFileName[INPUT_FILE_NAME_SIZE] = {};
    char cszDrmOutputAddress[OUTPUT_ADDRESS_SIZE] = {};
    int32_t ciDrmOutputPort = -1;

private:
    std::string cSettingsPath;
    std::string cInputFolder;
};
