#pragma once

#include <cstdint>
#include <string>

// How many MDI units one pass of a recording or capture yields, read once
// with the stack the player's receiving end builds. Its layers' messages
// would repeat what the player is about to print, so only their trace lines
// are kept. 0 when the file cannot be read or holds no unit.
class PassLength {
public:
    static uint64_t UnitsIn(const std::string& aPath);
};
