#pragma once

#include <cstdint>

class PlayerConsole;

// The "DRM Mode:" block the player prints before the first unit goes out,
// read from FAC bytes 0 and 1 and the robustness mode byte.
class DrmModeReport {
public:
    static const char* SpectrumOccupancy(const uint8_t* apFac);
    static const char* RobustnessMode(uint8_t aRobustnessMode);
    static const char* SdcMode(const uint8_t* apFac);
    static const char* MscMode(const uint8_t* apFac);
    static const char* TimeInterleaving(const uint8_t* apFac);

    // Prints the whole block, blank line included.
    static void Print(PlayerConsole& aConsole, const uint8_t* apFac, uint8_t aRobustnessMode);
};
