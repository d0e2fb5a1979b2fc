#include "networking/wire/CRC16Engine.h"

namespace {

constexpr CRC16Engine::Tables MakeTables(uint32_t aiuPolynomial)
{
    CRC16Engine::Tables lTables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t liuR = i << 8;
        for (int liBit = 0; liBit < 8; ++liBit)
            liuR = (liuR & 0x8000) ? (liuR << 1) ^ aiuPolynomial : liuR << 1;
        lTables.mTable[0][i] = uint16_t(liuR);
    }
    for (int k = 1; k < CRC16Engine::SLICES; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t liuPrevious = lTables.mTable[k - 1][i];
            lTables.mTable[k][i] = uint16_t((liuPrevious << 8) ^ lTables.mTable[0][liuPrevious >> 8]);
        }
    }
    return lTables;
}

// Every interface's AF layer and every PFT packet use it: built at compile
// time, not at each start-up.
constexpr CRC16Engine::Tables kTables1021 = MakeTables(0x1021);

} // namespace

CRC16Engine::CRC16Engine(uint32_t aiuPolynomial, bool abInvert)
    : ciuPolynomial(aiuPolynomial & 0xFFFF)
    , cbInvert(abInvert ? 1 : 0)
    , cpTables(&kTables1021)
{
    if (ciuPolynomial != 0x1021) {
        cpOwnTables = std::make_unique<Tables>(MakeTables(ciuPolynomial));
        cpTables = cpOwnTables.get();
    }
}

uint32_t CRC16Engine::Update(uint32_t aiuInitial, const void* apBytes, int32_t ainLength) const
{
    uint32_t liuRegister = aiuInitial & 0xFFFF;
    if (ainLength <= 0 || apBytes == nullptr)
        return liuRegister;
    const uint8_t* lp = static_cast<const uint8_t*>(apBytes);
    const uint8_t* const lpEnd = lp + ainLength;
    // The register is 16 bits wide, so it is absorbed by the first two
    // bytes of a block; every byte then adds its own shifted contribution.
    const auto& T = cpTables->mTable;
    while (lpEnd - lp >= SLICES) {
        // Written out: sixteen independent lookups the processor overlaps.
        liuRegister = T[15][lp[0] ^ (liuRegister >> 8)] ^ T[14][lp[1] ^ (liuRegister & 0xFF)] ^ T[13][lp[2]] ^
                      T[12][lp[3]] ^ T[11][lp[4]] ^ T[10][lp[5]] ^ T[9][lp[6]] ^ T[8][lp[7]] ^ T[7][lp[8]] ^
                      T[6][lp[9]] ^ T[5][lp[10]] ^ T[4][lp[11]] ^ T[3][lp[12]] ^ T[2][lp[13]] ^ T[1][lp[14]] ^
                      T[0][lp[15]];
        lp += SLICES;
    }
    for (; lp < lpEnd; ++lp)
        liuRegister = ((liuRegister << 8) ^ T[0][(liuRegister >> 8) ^ *lp]) & 0xFFFF;
    return liuRegister;
}

uint32_t CRC16Engine::Compute(const void* apBytes, int32_t ainLength) const
{
    uint32_t liuRegister = Update(0xFFFF, apBytes, ainLength);
    return cbInvert ? (~liuRegister & 0xFFFF) : liuRegister;
}
