#pragma once

#include <cstdint>

// Field access for the wire formats, all big-endian whatever the host's
// order: AF and PFT headers, TAG items, the records of an MDI file. The
// pointers are to the field's first byte; the caller has checked that the
// field lies inside its buffer.

inline uint16_t ReadBigEndian16(const uint8_t* apBytes)
{
    return uint16_t((uint32_t(apBytes[0]) << 8) | uint32_t(apBytes[1]));
}

// The PFT header's Findex and Fcount.
inline uint32_t ReadBigEndian24(const uint8_t* apBytes)
{
    return (uint32_t(apBytes[0]) << 16) | (uint32_t(apBytes[1]) << 8) | uint32_t(apBytes[2]);
}

inline uint32_t ReadBigEndian32(const uint8_t* apBytes)
{
    return (uint32_t(apBytes[0]) << 24) | (uint32_t(apBytes[1]) << 16) | (uint32_t(apBytes[2]) << 8) |
           uint32_t(apBytes[3]);
}

inline void WriteBigEndian16(uint8_t* apBytes, uint16_t aiuValue)
{
    apBytes[0] = uint8_t(aiuValue >> 8);
    apBytes[1] = uint8_t(aiuValue);
}

// The low 24 bits; the top byte of the value is dropped.
inline void WriteBigEndian24(uint8_t* apBytes, uint32_t aiuValue)
{
    apBytes[0] = uint8_t(aiuValue >> 16);
    apBytes[1] = uint8_t(aiuValue >> 8);
    apBytes[2] = uint8_t(aiuValue);
}

inline void WriteBigEndian32(uint8_t* apBytes, uint32_t aiuValue)
{
    apBytes[0] = uint8_t(aiuValue >> 24);
    apBytes[1] = uint8_t(aiuValue >> 16);
    apBytes[2] = uint8_t(aiuValue >> 8);
    apBytes[3] = uint8_t(aiuValue);
}

// Whole bytes that hold a length given in bits, as TAG items and file
// records give theirs: the bit length rounded up. Every 32-bit length fits.
constexpr uint32_t BitsToBytes(uint32_t aiuBits)
{
    return (aiuBits >> 3) + ((aiuBits & 7) != 0 ? 1 : 0);
}
