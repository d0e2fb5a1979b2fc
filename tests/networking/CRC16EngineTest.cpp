/*
 * Checks CRC16Engine against known results and against properties a CRC must have. Update carries
 * a raw register from call to call, while Compute handles a whole buffer and, if so configured,
 * inverts the result. The tests use this relation to compare the two.
 */
#include "networking/CRC16Engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CRC16Engine, KnownValues)
{
    // With no input the register keeps its start value 0xFFFF, which inversion turns into 0.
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
        // strlen would stop at the first zero byte and give 2 for the framing example, hence the
        // fixed length below.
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
    // Feeding 4 and then 5 digits must equal feeding 9 at once, so the returned register holds the
    // entire state.
    uint32_t liuSplit = lEngine.Update(lEngine.Update(0xFFFF, lpszDigits, 4), lpszDigits + 4, 5);
    EXPECT_EQ(liuWhole, liuSplit);
    // Update does not invert, so the test does it to reach the known value.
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
    // 0x11021 spells out the top x^16 term; masked to 16 bits it is 0x1021 again.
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
        // The same XOR restores the bit, so each round differs from the reference in one bit only.
        lcData[liBit / 8] ^= uint8_t(1 << (liBit % 8));
    }
}
