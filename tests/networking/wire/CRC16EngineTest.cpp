#include "networking/wire/CRC16Engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One bit at a time, straight from the definition: what every faster form
// must answer byte for byte.
uint32_t BitwiseUpdate(uint32_t aiuRegister, uint32_t aiuPolynomial, const uint8_t* apBytes, size_t aiLength)
{
    uint32_t liuRegister = aiuRegister & 0xFFFF;
    for (size_t i = 0; i < aiLength; ++i) {
        for (int liBit = 7; liBit >= 0; --liBit) {
            const uint32_t liuIn = (apBytes[i] >> liBit) & 1;
            const uint32_t liuTop = (liuRegister >> 15) & 1;
            liuRegister = (liuRegister << 1) & 0xFFFF;
            if (liuIn ^ liuTop)
                liuRegister ^= aiuPolynomial & 0xFFFF;
        }
    }
    return liuRegister;
}

} // namespace

TEST(CRC16Engine, KnownValues)
{
    struct Case {
        bool invert;
        const char* text;
        uint32_t crc;
    } lCases[] = {
        {true, "123456789", 0xD64E},
        {true, "", 0x0000},
        {false, "", 0xFFFF},
        {false, "123456789", 0xD64E ^ 0xFFFF},
        // The AF header and payload of the framing example.
        {true, "AF\x00\x00\x00\x03\x00\x05\x90T\x01\x02\x03", 0x6D3B},
    };
    for (const Case& c : lCases) {
        CRC16Engine lEngine(0x1021, c.invert);
        int32_t liLength = std::strlen(c.text);
        if (c.text[0] == 'A')
            liLength = 13; // the example holds zero bytes
        EXPECT_EQ(lEngine.Compute(c.text, liLength), c.crc) << c.text;
    }
}

TEST(CRC16Engine, UpdateChainsAndMasksTheRegister)
{
    CRC16Engine lEngine;
    const char* lpszDigits = "123456789";
    uint32_t liuWhole = lEngine.Update(0xFFFF, lpszDigits, 9);
    uint32_t liuSplit = lEngine.Update(lEngine.Update(0xFFFF, lpszDigits, 4), lpszDigits + 4, 5);
    EXPECT_EQ(liuWhole, liuSplit);
    EXPECT_EQ(liuWhole ^ 0xFFFF, 0xD64Eu);
    // The initial register is masked to 16 bits; no length means no bytes.
    EXPECT_EQ(lEngine.Update(0x1ABCD, lpszDigits, 0), 0xABCDu);
    EXPECT_EQ(lEngine.Update(0x1ABCD, lpszDigits, -5), 0xABCDu);
    EXPECT_EQ(lEngine.Update(0x1FFFF, lpszDigits, 9), liuWhole);
    EXPECT_EQ(lEngine.Compute(lpszDigits, -1), 0x0000u);
}

TEST(CRC16Engine, PolynomialIsMaskedTo16Bits)
{
    CRC16Engine lPlain(0x1021, true);
    CRC16Engine lWide(0x11021, true);
    EXPECT_EQ(lWide.Compute("123456789", 9), lPlain.Compute("123456789", 9));
}

TEST(CRC16Engine, EverySingleBitFlipChangesTheCrc)
{
    CRC16Engine lEngine;
    uint8_t lcData[32];
    for (int i = 0; i < 32; ++i)
        lcData[i] = uint8_t(i * 37 + 11);
    uint32_t liuReference = lEngine.Compute(lcData, sizeof lcData);
    for (int liBit = 0; liBit < 32 * 8; ++liBit) {
        lcData[liBit / 8] ^= uint8_t(1 << (liBit % 8));
        EXPECT_NE(lEngine.Compute(lcData, sizeof lcData), liuReference) << liBit;
        lcData[liBit / 8] ^= uint8_t(1 << (liBit % 8));
    }
}

// Every length up to a few blocks of the sliced loop (the loop's edges and
// its byte-wise tail), long buffers, unaligned starts and any register to
// start from, for the framework's polynomial and another one.
TEST(CRC16Engine, AgreesWithTheBitwiseDefinition)
{
    std::mt19937 lRandom(20261218);
    std::vector<uint8_t> lBuffer(70000 + 16);
    for (uint8_t& lcByte : lBuffer)
        lcByte = uint8_t(lRandom());
    std::vector<size_t> lLengths;
    for (size_t i = 0; i <= 64; ++i)
        lLengths.push_back(i);
    for (size_t liLength : {127u, 128u, 129u, 1472u, 4095u, 65537u, 70000u})
        lLengths.push_back(liLength);
    for (uint32_t liuPolynomial : {0x1021u, 0x8005u}) {
        for (bool lbInvert : {true, false}) {
            CRC16Engine lEngine(liuPolynomial, lbInvert);
            for (size_t liLength : lLengths) {
                const size_t liOffset = liLength % 7;
                const uint8_t* lp = lBuffer.data() + liOffset;
                const uint32_t liuExpected = BitwiseUpdate(0xFFFF, liuPolynomial, lp, liLength);
                EXPECT_EQ(lEngine.Compute(lp, int32_t(liLength)), lbInvert ? liuExpected ^ 0xFFFF : liuExpected)
                    << std::hex << liuPolynomial << " length " << std::dec << liLength;
                const uint32_t liuStart = lRandom() & 0xFFFF;
                EXPECT_EQ(lEngine.Update(liuStart, lp, int32_t(liLength)),
                          BitwiseUpdate(liuStart, liuPolynomial, lp, liLength))
                    << "from " << std::hex << liuStart << " length " << std::dec << liLength;
            }
        }
    }
    // Pieces of any size chain to the whole.
    CRC16Engine lEngine;
    uint32_t liuRegister = 0xFFFF;
    size_t liDone = 0;
    while (liDone < 5000) {
        const size_t liPiece = std::min<size_t>(lRandom() % 40, 5000 - liDone);
        liuRegister = lEngine.Update(liuRegister, lBuffer.data() + liDone, int32_t(liPiece));
        liDone += liPiece;
    }
    EXPECT_EQ(liuRegister, BitwiseUpdate(0xFFFF, 0x1021, lBuffer.data(), 5000));
}
