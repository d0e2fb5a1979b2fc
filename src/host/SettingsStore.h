#pragma once

#include <cstdint>
#include <string>

#include "host/IniFile.h"

// Stand-in for the host's settings store: a small text file of keys, each
// holding named 32-bit values.
//
//   # comment (also ';'), also after a value
//   [SOFTWARE\VANTREL\Drm\Settings]
//   PftSupportedErrors = 3   ; three errors per packet
//
// A line "[key]" opens a key; "name = value" lines below it hold its values.
// Keys and names compare without regard to case, as the host's store does.
// A value is a decimal number or a hexadecimal one with "0x", 0 .. 4294967295;
// when a name appears twice in its key, the last line counts. Only a regular
// file of at most IniFile::MAX_FILE_SIZE bytes is read. The file is at
// DEFAULT_PATH unless the environment variable PATH_VARIABLE names another;
// where DEFAULT_PATH does not exist, a store at the path of earlier
// versions, OLD_PATH, is read instead, so an existing install keeps its
// setting.
class SettingsStore {
public:
    static constexpr const char* DEFAULT_PATH = "/etc/mdiplayer/drm-settings.conf";
    static constexpr const char* OLD_PATH = "/etc/vantrel/drm-settings.conf";
    static constexpr const char* PATH_VARIABLE = "DRM_SETTINGS_FILE";
    static constexpr IniFile::Rules RULES{IniFile::Comments::HASH_OR_SEMICOLON_AFTER_BLANK, true, false};

    // The file the store reads: the environment's choice, else DEFAULT_PATH,
    // else OLD_PATH when only that one exists.
    static std::string Path();
    // The same choice between given paths (apszVariable may be null).
    static std::string ChoosePath(const char* apszVariable, const std::string& aDefault, const std::string& aOld);

    // Reads one 32-bit value from the store at Path(). As ReadUInt32From;
    // a problem is printed as one line on standard error, once per process.
    static bool ReadUInt32(const char* apszKey, const char* apszName, uint32_t* apiuValue);
    // False, with *apiuValue untouched, when the file, the key or the value
    // is missing, the file cannot be used, or the value is not a number that
    // fits 32 bits. The last two are problems a user should hear of: then
    // *apProblem (if given) describes them in one line, else it is emptied.
    static bool ReadUInt32From(const std::string& aPath, const char* apszKey, const char* apszName,
                               uint32_t* apiuValue, std::string* apProblem = nullptr);

    // The number syntax of the store, on its own.
    static bool ParseUInt32(const std::string& aText, uint32_t* apiuValue);
};
