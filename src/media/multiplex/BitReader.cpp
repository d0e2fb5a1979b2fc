#include "media/multiplex/BitReader.h"

uint32_t BitReader::Get(uint32_t aiuBits)
{
    uint32_t liuValue = 0;
    for (uint32_t i = 0; i < aiuBits; ++i) {
        uint32_t liuBit = 0;
        if (ciuPosition < ciuLength * 8) {
            liuBit = (cpBytes[ciuPosition / 8] >> (7 - ciuPosition % 8)) & 1;
        } else {
            cbOverrun = true;
        }
        liuValue = (liuValue << 1) | liuBit;
        ++ciuPosition;
    }
    return liuValue;
}
