#include "networking/wire/BigEndian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each field written at offset 1 of a buffer filled with a guard byte: the
// bytes it gives, and that it writes nothing beside them.
TEST(BigEndian, FieldsReadAndWriteMostSignificantByteFirst)
{
    const struct {
        int miWidth;
        uint32_t miuValue;
        Bytes mWire;
    } kCases[] = {
        {16, 0x0000, {0x00, 0x00}},
        {16, 0x1234, {0x12, 0x34}},
        {16, 0xFF01, {0xFF, 0x01}},
        {24, 0x000001, {0x00, 0x00, 0x01}},
        {24, 0xABCDEF, {0xAB, 0xCD, 0xEF}},
        {24, 0xFFFFFF, {0xFF, 0xFF, 0xFF}},
        {32, 0x00000000, {0x00, 0x00, 0x00, 0x00}},
        {32, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {32, 0xFEDCBA98, {0xFE, 0xDC, 0xBA, 0x98}},
    };
    constexpr uint8_t kGuard = 0xA5;
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(testing::Message() << lCase.miWidth << " bits, 0x" << std::hex << lCase.miuValue);
        Bytes lBuffer(lCase.mWire.size() + 2, kGuard);
        uint32_t liuRead = 0;
        switch (lCase.miWidth) {
        case 16:
            WriteBigEndian16(lBuffer.data() + 1, uint16_t(lCase.miuValue));
            liuRead = ReadBigEndian16(lCase.mWire.data());
            break;
        case 24:
            WriteBigEndian24(lBuffer.data() + 1, lCase.miuValue);
            liuRead = ReadBigEndian24(lCase.mWire.data());
            break;
        default:
            WriteBigEndian32(lBuffer.data() + 1, lCase.miuValue);
            liuRead = ReadBigEndian32(lCase.mWire.data());
            break;
        }
        EXPECT_EQ(liuRead, lCase.miuValue);
        EXPECT_EQ(Bytes(lBuffer.begin() + 1, lBuffer.end() - 1), lCase.mWire);
        EXPECT_EQ(lBuffer.front(), kGuard);
        EXPECT_EQ(lBuffer.back(), kGuard);
    }
}

// Findex and Fcount are 24 bits: a larger value keeps its low 24 bits.
TEST(BigEndian, TwentyFourBitWriteDropsTheTopByte)
{
    uint8_t lcField[3] = {};
    WriteBigEndian24(lcField, 0x7F123456);
    EXPECT_EQ(ReadBigEndian24(lcField), 0x123456u);
}

TEST(BigEndian, BitLengthsRoundUpToWholeBytes)
{
    const struct {
        uint32_t miuBits;
        uint32_t miuBytes;
    } kCases[] = {
        {0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {72, 9}, {0xFFFFFFF8, 0x1FFFFFFF}, {0xFFFFFFFF, 0x20000000},
    };
    for (const auto& lCase : kCases) {
        EXPECT_EQ(BitsToBytes(lCase.miuBits), lCase.miuBytes) << lCase.miuBits;
    }
}

} // namespace
