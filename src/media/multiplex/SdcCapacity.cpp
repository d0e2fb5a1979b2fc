#include "media/multiplex/SdcCapacity.h"

uint32_t SdcCapacity::Cells(uint8_t aiuRobustness, uint8_t aiuOccupancy)
{
    static const uint16_t kCells[4][6] = {
        {167, 190, 359, 405, 754, 846}, // A
        {130, 150, 282, 322, 588, 662}, // B
        {0, 0, 0, 288, 0, 607},         // C
        {0, 0, 0, 152, 0, 332},         // D
    };
    if (aiuRobustness > 3 || aiuOccupancy > 5) {
        return 0;
    }
    return kCells[aiuRobustness][aiuOccupancy];
}

uint32_t SdcCapacity::DataFieldBytes(uint8_t aiuRobustness, uint8_t aiuOccupancy, bool abSdc4Qam)
{
    const uint32_t liuCells = Cells(aiuRobustness, aiuOccupancy);
    if (liuCells == 0) {
        return 0;
    }
    // Six tail bits per level leave 2N - 12 coded bits for each.
    uint32_t liuBits = 0;
    if (abSdc4Qam) {
        liuBits = (2 * liuCells - 12) / 2;
    } else {
        const uint32_t liuThirds = (2 * liuCells - 12) / 3;
        liuBits = liuThirds + 2 * liuThirds;
    }
    return (liuBits - 20) / 8;
}
