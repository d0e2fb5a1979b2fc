#pragma once

// What the tests that run the player as a program share.

#include <climits>
#include <cstdlib>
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

// What the player prints first when it starts.
inline const std::string kBanner = "******************************************\n"
                                   "** Starting MDI File Player application **\n"
                                   "******************************************\n\n";

// A settings file's text naming the recording and the destination.
inline std::string Settings(const std::string& aFile, const std::string& aAddress, const std::string& aPort)
{
    return "[Settings]\nInputFileName=" + aFile + "\nDrmOutputAddress=" + aAddress + "\nDrmOutputPort=" + aPort +
           "\n";
}

// The path with links resolved, as the player reports it; the path itself
// when it does not resolve.
inline std::string RealPath(const std::string& aPath)
{
    char lszResolved[PATH_MAX];
    return realpath(aPath.c_str(), lszResolved) != nullptr ? lszResolved : aPath;
}

} // namespace playertest
