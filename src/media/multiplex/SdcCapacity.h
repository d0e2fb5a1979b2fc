#pragma once

#include <cstdint>

// How many bytes the data field of one SDC block holds: the SDC's QAM cells
// per super-frame for the robustness mode and spectrum occupancy, coded at
// rate 1/2 (4-QAM) or rates 1/3 and 2/3 (16-QAM) less the tail bits, less the
// AFS index and the CRC, in whole bytes. 0 where the mode has no such
// occupancy (robustness modes C and D take occupancies 3 and 5 only).
class SdcCapacity {
public:
    static uint32_t Cells(uint8_t aiuRobustness, uint8_t aiuOccupancy);
    static uint32_t DataFieldBytes(uint8_t aiuRobustness, uint8_t aiuOccupancy, bool abSdc4Qam);
    // The sdc_ item of such a block: 4 rfu bits and the AFS index, the data
    // field, the CRC.
    static uint32_t ItemBytes(uint8_t aiuRobustness, uint8_t aiuOccupancy, bool abSdc4Qam)
    {
        const uint32_t liuData = DataFieldBytes(aiuRobustness, aiuOccupancy, abSdc4Qam);
        return liuData == 0 ? 0 : liuData + 3;
    }
};
