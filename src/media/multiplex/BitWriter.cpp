#include "media/multiplex/BitWriter.h"

void BitWriter::Put(uint32_t aiuValue, uint32_t aiuBits)
{
    for (uint32_t i = aiuBits; i > 0; --i) {
        if (ciuBits % 8 == 0) {
            cBytes.push_back(0);
        }
        if (((aiuValue >> (i - 1)) & 1) != 0) {
            cBytes.back() = uint8_t(cBytes.back() | (0x80 >> (ciuBits % 8)));
        }
        ++ciuBits;
    }
}
