#pragma once

#include <cstdint>
#include <vector>

// Appends fields of up to 32 bits, most significant bit first, to a byte
// vector: the multiplex's formats are not byte aligned.
class BitWriter {
public:
    void Put(uint32_t aiuValue, uint32_t aiuBits);
    uint32_t Bits() const { return ciuBits; }
    // The bytes so far; a last partial byte is padded with zeros.
    const std::vector<uint8_t>& Bytes() const { return cBytes; }

private:
    std::vector<uint8_t> cBytes;
    uint32_t ciuBits = 0;
};
