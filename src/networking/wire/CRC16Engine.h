#pragma once

#include <cstdint>
#include <memory>

// Table-driven CRC-16, most significant bit first, no reflection. Every
// engine in the framework uses polynomial 0x1021 with the result inverted.
// An engine never changes after construction, so one may be shared by any
// number of packets and tasks.
class CRC16Engine {
public:
    explicit CRC16Engine(uint32_t aiuPolynomial = 0x1021, bool abInvert = true);

    // Runs the table over ainLength bytes from the given register; a length
    // of 0 or less answers the masked initial register.
    uint32_t Update(uint32_t aiuInitial, const void* apBytes, int32_t ainLength) const;
    // Update from 0xFFFF, inverted when the engine inverts.
    uint32_t Compute(const void* apBytes, int32_t ainLength) const;

    // Bytes taken per step of the sliced loop (written out for 16).
    static constexpr int SLICES = 16;

    // mTable[k][x]: the register after byte x followed by k zero bytes, so
    // SLICES bytes fold into the register with one lookup each and no
    // chain of shifts between them (the AF CRC runs over every unit).
    struct Tables {
        uint16_t mTable[SLICES][256];
    };

private:
    uint32_t ciuPolynomial;
    uint8_t cbInvert;
    // The tables of 0x1021 are built by the compiler and shared by every
    // engine; an engine of another polynomial builds and owns its own.
    std::unique_ptr<Tables> cpOwnTables;
    const Tables* cpTables;
};
