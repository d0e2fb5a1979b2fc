#pragma once

// What the tests that run the player as a program share.

#include <fstream>
#include <string>

namespace playertest {

inline const std::string kBin = TEST_BIN_DIR;
inline const std::string kPlayer = kBin + "/mdiplayer";
inline const char* const kSettingsName = "VANTREL Ondolix.ini";
// A bound on a program's run that only a hung program reaches.
inline constexpr int kTimeoutMs = 30000;

inline void WriteText(const std::string& aPath, const std::string& aText)
{
    std::ofstream(aPath, std::ios::binary) << aText;
}

} // namespace playertest
