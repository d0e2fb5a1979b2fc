#include "player/DrmModeReport.h"

#include "player/PlayerConsole.h"

const char* DrmModeReport::SpectrumOccupancy(const uint8_t* apFac)
{
    static const char* const kNames[] = {"4.5KHz", "5KHz", "9KHz", "10KHz", "18KHz"};
    unsigned liuOccupancy = (apFac[0] >> 1) & 15;
    return liuOccupancy < 5 ? kNames[liuOccupancy] : "20KHz";
}

const char* DrmModeReport::RobustnessMode(uint8_t aRobustnessMode)
{
    static const char* const kNames[] = {"A", "B", "C"};
    return aRobustnessMode < 3 ? kNames[aRobustnessMode] : "D";
}

const char* DrmModeReport::SdcMode(const uint8_t* apFac)
{
    return (apFac[1] & 0x20) != 0 ? "4QAM" : "16QAM";
}

const char* DrmModeReport::MscMode(const uint8_t* apFac)
{
    static const char* const kNames[] = {"64QAM (standard)", "Hierarchic on I", "Hierarchic on I and Q",
                                         "16QAM (standard)"};
    return kNames[apFac[1] >> 6];
}

const char* DrmModeReport::TimeInterleaving(const uint8_t* apFac)
{
    return (apFac[0] & 1) != 0 ? "Short (400ms)" : "Long (2s)";
}

void DrmModeReport::Print(PlayerConsole& aConsole, const uint8_t* apFac, uint8_t aRobustnessMode)
{
    aConsole.Print("DRM Mode:\n");
    aConsole.Print("\tSpectrum Occupancy => %s\n", SpectrumOccupancy(apFac));
    aConsole.Print("\tRobustness Mode => %s\n", RobustnessMode(aRobustnessMode));
    aConsole.Print("\tSDC Mode => %s\n", SdcMode(apFac));
    aConsole.Print("\tMSC Mode => %s\n", MscMode(apFac));
    aConsole.Print("\tTime Interleaving => %s\n", TimeInterleaving(apFac));
    aConsole.Print("\n");
}
