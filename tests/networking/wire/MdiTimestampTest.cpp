#include "networking/wire/MdiTimestamp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Bytes = std::array<uint8_t, MdiTimestamp::SIZE>;

// The item's 64 bits (rfu 6, utco 8, seconds since 2000 40, ms 10), each
// case worked out by hand, both ways.
TEST(MdiTimestampTest, FieldsAndBytesBothWays)
{
    const struct {
        const char* mpszName;
        uint32_t miuUtco;
        uint64_t miuSeconds;
        uint32_t miuMs;
        Bytes mBytes;
        const char* mpszText;
    } kCases[] = {
        {"the epoch", 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, "2000-01-01T00:00:00.000Z"},
        {"one second, one ms", 0, 1, 1, {0, 0, 0, 0, 0, 0, 0x04, 0x01}, "2000-01-01T00:00:01.001Z"},
        {"the last ms of a second", 0, 0, 999, {0, 0, 0, 0, 0, 0, 0x03, 0xE7}, "2000-01-01T00:00:00.999Z"},
        // 37 << 50: 0x25 shifted two bits into the second byte; the text
        // takes the offset off the seconds.
        {"a UTC offset", 37, 37, 0, {0x00, 0x94, 0, 0, 0, 0, 0x94, 0x00}, "2000-01-01T00:00:00.000Z"},
        // 1799099438 s since 1970, 852414638 since 2000: << 10 | 400.
        {"a time of today", 0, 852414638, 400, {0x00, 0x00, 0x00, 0xCB, 0x3B, 0x42, 0xB9, 0x90},
         "2027-01-04T21:50:38.400Z"},
        {"every field full", 255, (uint64_t(1) << 40) - 1, 999, {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7},
         nullptr},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszName);
        Bytes lWritten{};
        MdiTimestamp(lCase.miuUtco, lCase.miuSeconds, lCase.miuMs).Write(lWritten.data());
        EXPECT_EQ(lWritten, lCase.mBytes);
        MdiTimestamp lRead;
        ASSERT_TRUE(MdiTimestamp::Read(lCase.mBytes.data(), &lRead));
        EXPECT_EQ(lRead.Utco(), lCase.miuUtco);
        EXPECT_EQ(lRead.Seconds(), lCase.miuSeconds);
        EXPECT_EQ(lRead.Milliseconds(), lCase.miuMs);
        if (lCase.mpszText != nullptr) {
            EXPECT_EQ(lRead.Text(), lCase.mpszText);
        }
    }
}

// Values no writer of the layout gives are not read as times.
TEST(MdiTimestampTest, MillisecondsPastASecondOrReservedBitsDoNotRead)
{
    const Bytes kRefused[] = {
        {0, 0, 0, 0, 0, 0, 0x03, 0xE8}, // 1000 ms
        {0, 0, 0, 0, 0, 0, 0x03, 0xFF}, // 1023 ms
        {0x04, 0, 0, 0, 0, 0, 0, 0},    // the lowest reserved bit
        {0x80, 0, 0, 0, 0, 0, 0, 0},    // the highest
    };
    for (const Bytes& lBytes : kRefused) {
        MdiTimestamp lRead;
        EXPECT_FALSE(MdiTimestamp::Read(lBytes.data(), &lRead));
    }
}

// From the calendar clock: milliseconds since 1970 become seconds since
// 2000 and the milliseconds of the second, with no UTC offset.
TEST(MdiTimestampTest, FromMillisecondsSince1970)
{
    const MdiTimestamp lTime = MdiTimestamp::FromUnixMillis(1799099438400ull);
    EXPECT_EQ(lTime.Seconds(), 852414638u);
    EXPECT_EQ(lTime.Milliseconds(), 400u);
    EXPECT_EQ(lTime.Utco(), 0u);
    EXPECT_EQ(lTime.UnixMillis(), 1799099438400ll);
    // Before 2000 there is nothing to name: held to the epoch.
    EXPECT_EQ(MdiTimestamp::FromUnixMillis(5).UnixMillis(), 946684800000ll);
}

} // namespace
