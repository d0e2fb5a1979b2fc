#pragma once

#include <cstdint>

// The CRCs of the DRM multiplex, all shifted in most significant bit first
// from a register of all ones, the result inverted: CRC-8 with
// x^8 + x^4 + x^3 + x^2 + 1 (FAC, audio frames) and CRC-16 with
// x^16 + x^12 + x^5 + 1 (SDC, data packets).
class DrmCrc {
public:
    static uint8_t Crc8(const uint8_t* apBytes, uint32_t aiuLength);
    static uint16_t Crc16(const uint8_t* apBytes, uint32_t aiuLength);
};
