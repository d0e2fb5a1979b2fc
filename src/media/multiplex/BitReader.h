#pragma once

#include <cstdint>

// Reads fields of up to 32 bits, most significant bit first, from a byte
// range it borrows. Reading past the end gives zeros and sets Overrun, so a
// short field is found once at the end rather than at every read.
class BitReader {
public:
    BitReader(const uint8_t* apBytes, uint32_t aiuLength) : cpBytes(apBytes), ciuLength(aiuLength) {}
    uint32_t Get(uint32_t aiuBits);
    uint32_t Position() const { return ciuPosition; }
    uint32_t Remaining() const { return ciuPosition >= ciuLength * 8 ? 0 : ciuLength * 8 - ciuPosition; }
    bool Overrun() const { return cbOverrun; }

private:
    const uint8_t* cpBytes;
    uint32_t ciuLength;
    uint32_t ciuPosition = 0;
    bool cbOverrun = false;
};
