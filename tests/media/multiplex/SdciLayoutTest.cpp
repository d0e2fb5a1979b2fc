#include "media/multiplex/SdciLayout.h"
#include "media/analysis/UnitDescription.h"
#include "media/generation/UnitGenerator.h"

#include "networking/wire/MDIUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Stream = SdciLayout::Stream;

struct LayoutCase {
    const char* name;
    uint8_t protectionA, protectionB;
    std::vector<Stream> streams;
    Bytes bytes;
};

// Each case written out bit by bit: rfu(4) PL A(2) PL B(2), then per stream
// part A (12 bits) and part B (12 bits).
const std::vector<LayoutCase> kLayouts = {
    {"two streams of 1200 bytes in part B", 0, 0, {{0, 1200}, {0, 1200}}, {0x00, 0x00, 0x04, 0xB0, 0x00, 0x04, 0xB0}},
    {"protection levels 1 and 2", 1, 2, {{0, 1}}, {0x06, 0x00, 0x00, 0x01}},
    {"parts A and B, both used", 3, 3, {{0x123, 0x456}, {0xFFF, 0xFFF}},
     {0x0F, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}},
    {"no stream", 2, 0, {}, {0x08}},
};

} // namespace

TEST(SdciLayoutTest, EncodesAndDecodesByteForByte)
{
    for (const LayoutCase& lCase : kLayouts) {
        SCOPED_TRACE(lCase.name);
        SdciLayout lLayout;
        lLayout.miuProtectionA = lCase.protectionA;
        lLayout.miuProtectionB = lCase.protectionB;
        lLayout.mStreams = lCase.streams;
        EXPECT_EQ(lLayout.Encode(), lCase.bytes);

        SdciLayout lRead;
        ASSERT_TRUE(SdciLayout::Decode(lCase.bytes.data(), uint32_t(lCase.bytes.size()), &lRead));
        EXPECT_EQ(lRead.miuProtectionA, lCase.protectionA);
        EXPECT_EQ(lRead.miuProtectionB, lCase.protectionB);
        EXPECT_EQ(lRead.mStreams, lCase.streams);
    }
    // The reserved bits are not the protection levels.
    const Bytes lReservedSet = {0xF6, 0x00, 0x00, 0x01};
    SdciLayout lRead;
    ASSERT_TRUE(SdciLayout::Decode(lReservedSet.data(), 4, &lRead));
    EXPECT_EQ(lRead.miuProtectionA, 1);
    EXPECT_EQ(lRead.miuProtectionB, 2);
    // Only 1 + 3 per stream is a description.
    for (uint32_t luSize : {0u, 2u, 3u, 5u, 6u}) {
        const Bytes lBytes(luSize, 0);
        EXPECT_FALSE(SdciLayout::Decode(lBytes.data(), luSize, &lRead)) << luSize << " bytes";
    }
}

TEST(SdciLayoutTest, StreamsLongerThanOnePartSpillIntoPartA)
{
    const SdciLayout lLayout = SdciLayout::ForStreams({1, 4095, 4096, 8190});
    const std::vector<Stream> lExpected = {{0, 1}, {0, 4095}, {1, 4095}, {4095, 4095}};
    EXPECT_EQ(lLayout.mStreams, lExpected);
}

// mdigen's units describe their streams as they are, in the bytes a
// receiver reads; the old layout (a stream count and one length) does not.
TEST(SdciLayoutTest, GeneratedUnitsCarryTheirStreamsDescription)
{
    UnitGenerator::Settings lSettings;
    lSettings.miuStreams = 3;
    lSettings.miuStreamBytes = 300;
    std::unique_ptr<MDIUnit> lpUnit = UnitGenerator(lSettings).Make(0);
    ASSERT_TRUE(lpUnit);
    ASSERT_EQ(lpUnit->Parse(), SUCCESSFUL);
    uint8_t lcSdci[64] = {};
    uint32_t luBits = 0;
    ASSERT_EQ(lpUnit->GetSDCI(&luBits, lcSdci, sizeof lcSdci), SUCCESSFUL);
    EXPECT_EQ(Bytes(lcSdci, lcSdci + luBits / 8),
              Bytes({0x00, 0x00, 0x01, 0x2C, 0x00, 0x01, 0x2C, 0x00, 0x01, 0x2C}));
    const UnitDescription lDescription = UnitDescription::FromUnit(*lpUnit);
    EXPECT_EQ(lDescription.SdciMismatch(), "");
    EXPECT_NE(lDescription.Line().find(" str=300,300,300 sdci=0+300,0+300,0+300 "), std::string::npos)
        << lDescription.Line();
}

TEST(SdciLayoutTest, DisagreementWithTheStreamItemsIsNamed)
{
    struct Case {
        const char* name;
        Bytes sdci;
        std::vector<int32_t> streams; // bytes of str0..str3, -1 absent
        const char* mismatch;         // "" when they agree
    };
    const std::vector<Case> lCases = {
        {"agree", {0x00, 0x00, 0x04, 0xB0, 0x00, 0x04, 0xB0}, {1200, 1200, -1, -1}, ""},
        {"parts A and B add up", {0x00, 0x01, 0x00, 0x02}, {18, -1, -1, -1}, ""},
        {"one length differs", {0x00, 0x00, 0x04, 0xB0, 0x00, 0x04, 0xB0}, {1200, 1100, -1, -1},
         "the sdci item gives streams of 1200,1200 bytes, the stream items hold 1200,1100"},
        {"a stream not described (the old 4-byte layout)", {0x02, 0x00, 0x04, 0xB0}, {1200, 1200, -1, -1},
         "the sdci item gives streams of 1200 bytes, the stream items hold 1200,1200"},
        {"a described stream missing", {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x10}, {16, -1, -1, -1},
         "the sdci item gives streams of 16,16 bytes, the stream items hold 16"},
        {"str1 without str0", {0x00, 0x00, 0x00, 0x10}, {-1, 16, -1, -1},
         "the sdci item gives streams of 16 bytes, the stream items hold 16"},
        {"not a description", {0x00, 0x01}, {16, -1, -1, -1},
         "the sdci item of 2 bytes is no stream description (1 byte, then 3 per stream)"},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        UnitDescription lDescription;
        lDescription.miuSdciBytes = uint32_t(lCase.sdci.size());
        lDescription.mbSdciValid = SdciLayout::Decode(lCase.sdci.data(), uint32_t(lCase.sdci.size()),
                                                      &lDescription.mSdci);
        for (size_t i = 0; i < 4; ++i) {
            lDescription.miStreamBytes[i] = lCase.streams[i];
        }
        EXPECT_EQ(lDescription.SdciMismatch(), lCase.mismatch);
    }
}
