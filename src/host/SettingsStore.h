#pragma once

#include <cstdint>
#include <string>

// Stand-in for the host's settings store: a small text file of keys, each
// holding named 32-bit values.
//
//   # comment (also ';')
//   [SOFTWARE\VANTREL\Drm\Settings]
//   PftSupportedErrors = 3
//
// A line "[key]" opens a key; "name = value" lines below it hold its values.
// Keys and names compare without regard to case, as the host's store does.
// A value is a decimal number or a hexadecimal one with "0x", 0 .. 4294967295.
// The file is at DEFAULT_PATH unless the environment variable PATH_VARIABLE
// names another one.
class SettingsStore {
public:
    static constexpr const char* DEFAULT_PATH = "/etc/vantrel/drm-settings.conf";
    static constexpr const char* PATH_VARIABLE = "DRM_SETTINGS_FILE";

    // The file the store reads: the environment's choice, else DEFAULT_PATH.
    static std::string Path();

    // Reads one 32-bit value. False, with *apiuValue untouched, when the
    // file, the key or the value is missing or the value is not a number
    // that fits 32 bits.
    static bool ReadUInt32(const char* apszKey, const char* apszName, uint32_t* apiuValue);
    static bool ReadUInt32From(const std::string& aPath, const char* apszKey, const char* apszName,
                               uint32_t* apiuValue);

    // The number syntax of the store, on its own.
    static bool ParseUInt32(const std::string& aText, uint32_t* apiuValue);
};
