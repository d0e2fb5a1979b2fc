/*
 * Computes a 16-bit CRC, highest bit first, from tables built once in the constructor. Update
 * takes whole blocks of SLICES bytes through one table per byte position and the rest byte by
 * byte; Compute adds the start value and the optional inversion.
 */
#include "networking/CRC16Engine.h"

CRC16Engine::CRC16Engine(uint32_t aiuPolynomial, bool abInvert)
    : ciuPolynomial(aiuPolynomial & 0xFFFF)
    , cbInvert(abInvert ? 1 : 0)
{
    for (uint32_t i = 0; i < 256; ++i) {
        // Bits above the 16th pile up in liuR but are cut off at the end. With polynomial 0x1021,
        // entry 1 reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
        uint32_t liuR = i << 8;
        for (int liBit = 0; liBit < 8; ++liBit)
            liuR = (liuR & 0x8000) ? (liuR << 1) ^ ciuPolynomial : liuR << 1;
        cTable[0][i] = uint16_t(liuR);
    }
    for (int k = 1; k < SLICES; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t liuPrevious = cTable[k - 1][i];
            // Table k holds what a byte contributes once k more zero bytes have followed it.
            cTable[k][i] = uint16_t((liuPrevious << 8) ^ cTable[0][liuPrevious >> 8]);
        }
    }
}

uint32_t CRC16Engine::Update(uint32_t aiuInitial, const void* apBytes, int32_t ainLength) const
{
    uint32_t liuRegister = aiuInitial & 0xFFFF;
    // No input leaves the register as it was. Since Update never inverts, its result can start the
    // next piece of a split message.
    if (ainLength <= 0 || apBytes == nullptr)
        return liuRegister;
    const uint8_t* lp = static_cast<const uint8_t*>(apBytes);
    const uint8_t* const lpEnd = lp + ainLength;
    // The register is 16 bits wide, so it is absorbed by the first two
    // bytes of a block; every byte then adds its own shifted contribution.
    while (lpEnd - lp >= SLICES) {
        // The first byte has SLICES - 1 bytes after it in the block, so it takes the last table.
        uint32_t liuValue = cTable[SLICES - 1][lp[0] ^ (liuRegister >> 8)] ^
                            cTable[SLICES - 2][lp[1] ^ (liuRegister & 0xFF)];
        for (int k = 2; k < SLICES; ++k)
            liuValue ^= cTable[SLICES - 1 - k][lp[k]];
        liuRegister = liuValue;
        lp += SLICES;
    }
    for (; lp < lpEnd; ++lp)
        liuRegister = ((liuRegister << 8) ^ cTable[0][(liuRegister >> 8) ^ *lp]) & 0xFFFF;
    return liuRegister;
}

uint32_t CRC16Engine::Compute(const void* apBytes, int32_t ainLength) const
{
    uint32_t liuRegister = Update(0xFFFF, apBytes, ainLength);
    return cbInvert ? (~liuRegister & 0xFFFF) : liuRegister;
}
