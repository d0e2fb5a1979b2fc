#include "networking/CRC16Engine.h"

CRC16Engine::CRC16Engine(uint32_t aiuPolynomial, bool abInvert)
    : ciuPolynomial(aiuPolynomial & 0xFFFF)
    , cbInvert(abInvert ? 1 : 0)
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t liuA = i << (ciuWidth - 8);
        uint32_t liuR = 0;
        for (int liBit = 0; liBit < 8; ++liBit) {
            if ((liuA ^ liuR) & ciuTopBit)
                liuR = (liuR << 1) ^ ciuPolynomial;
            else
                liuR <<= 1;
            liuA <<= 1;
        }
        ciuTable[i] = liuR & ciuMask;
    }
}

uint32_t CRC16Engine::Update(uint32_t aiuInitial, const void* apBytes, int32_t ainLength) const
{
    uint32_t liuRegister = aiuInitial & ciuMask;
    if (ainLength <= 0 || apBytes == nullptr)
        return liuRegister;
    const uint8_t* lpcByte = static_cast<const uint8_t*>(apBytes);
    for (int32_t i = 0; i < ainLength; ++i)
        liuRegister = ((liuRegister << 8) ^ ciuTable[((liuRegister >> (ciuWidth - 8)) & 0xFF) ^ lpcByte[i]]) & ciuMask;
    return liuRegister;
}

uint32_t CRC16Engine::Compute(const void* apBytes, int32_t ainLength) const
{
    uint32_t liuRegister = Update(0xFFFF, apBytes, ainLength);
    return cbInvert ? (~liuRegister & ciuMask) : liuRegister;
}
