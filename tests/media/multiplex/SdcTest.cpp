#include "media/multiplex/BitReader.h"
#include "media/multiplex/SdcBlock.h"
#include "media/multiplex/SdcCapacity.h"
#include "media/multiplex/SdcEntity.h"
#include "media/multiplex/ServiceDescription.h"

#include "support/DrmReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

TEST(SdcCapacityTest, EveryModeAndOccupancyAsTheTableGives)
{
    // Rows robustness modes A to D, columns spectrum occupancy 0 to 5.
    const unsigned kSixteen[4][6] = {
        {37, 43, 85, 97, 184, 207}, {28, 33, 66, 76, 143, 161}, {0, 0, 0, 68, 0, 147}, {0, 0, 0, 33, 0, 78}};
    const unsigned kFour[4][6] = {
        {17, 20, 41, 47, 91, 102}, {13, 15, 32, 37, 70, 79}, {0, 0, 0, 32, 0, 72}, {0, 0, 0, 15, 0, 38}};
    for (uint8_t r = 0; r < 4; ++r) {
        for (uint8_t o = 0; o < 6; ++o) {
            SCOPED_TRACE("mode " + std::to_string(r) + " occupancy " + std::to_string(o));
            EXPECT_EQ(SdcCapacity::DataFieldBytes(r, o, false), kSixteen[r][o]);
            EXPECT_EQ(SdcCapacity::DataFieldBytes(r, o, true), kFour[r][o]);
            EXPECT_EQ(SdcCapacity::ItemBytes(r, o, false), kSixteen[r][o] == 0 ? 0 : kSixteen[r][o] + 3);
        }
    }
    // Beyond the defined modes and occupancies, none.
    EXPECT_EQ(SdcCapacity::DataFieldBytes(4, 3, false), 0u);
    EXPECT_EQ(SdcCapacity::DataFieldBytes(1, 6, false), 0u);
}

namespace {

struct EntityCase {
    const char* name;
    SdcEntity entity;
    Bytes bytes;
};

SdcEntity MultiplexOf(std::vector<SdciLayout::Stream> aStreams, uint8_t aiuA, uint8_t aiuB)
{
    SdciLayout lLayout;
    lLayout.miuProtectionA = aiuA;
    lLayout.miuProtectionB = aiuB;
    lLayout.mStreams = aStreams;
    return SdcEntity::Multiplex(lLayout);
}

SdcEntity WithOffset()
{
    SdcEntity lEntity = SdcEntity::TimeAndDate(61406, 12, 34);
    lEntity.mbOffset = true;
    lEntity.mbOffsetNegative = true;
    lEntity.miuOffsetHalfHours = 3;
    return lEntity;
}

// Each worked out bit by bit: length (7), version (1), type (4), then the
// body.
const std::vector<EntityCase> kEntities = {
    {"type 0, one stream of 1200 bytes in part B", MultiplexOf({{0, 1200}}, 0, 0), {0x06, 0x00, 0x00, 0x04, 0xB0}},
    {"type 0, two streams, protection levels 1 and 2", MultiplexOf({{0x123, 0x456}, {0, 1}}, 1, 2),
     {0x0C, 0x06, 0x12, 0x34, 0x56, 0x00, 0x00, 0x01}},
    {"type 1, label AB of service 0", SdcEntity::Label(0, "AB"), {0x04, 0x10, 0x41, 0x42}},
    {"type 1, label of service 3", SdcEntity::Label(3, "x"), {0x02, 0x1C, 0x78}},
    {"type 5, packet mode, packets of 64 bytes", SdcEntity::Application(1, 1, 64), {0x04, 0x55, 0x80, 0x40}},
    {"type 8, 2027-01-01 12:34", SdcEntity::TimeAndDate(61406, 12, 34), {0x06, 0x87, 0x7E, 0xF3, 0x22}},
    {"type 8 with an offset of -1.5 hours", WithOffset(), {0x08, 0x87, 0x7E, 0xF3, 0x22, 0x23}},
    {"type 9, AAC 24 kHz mono on stream 0", SdcEntity::Audio(0, 0, 3), {0x04, 0x90, 0x03, 0x00}},
    {"type 9, AAC 12 kHz on stream 2 of service 1", SdcEntity::Audio(1, 2, 1), {0x04, 0x96, 0x01, 0x00}},
    {"type 12, eng gb", SdcEntity::LanguageAndCountry(0, "eng", "gb"), {0x0A, 0xC0, 'e', 'n', 'g', 'g', 'b'}},
};

} // namespace

TEST(SdcEntityTest, EachTypeEncodesAndDecodesByteForByte)
{
    for (const EntityCase& lCase : kEntities) {
        SCOPED_TRACE(lCase.name);
        EXPECT_EQ(lCase.entity.Encode(), lCase.bytes);
        BitReader lBits(lCase.bytes.data(), uint32_t(lCase.bytes.size()));
        SdcEntity lRead;
        bool lbTruncated = true;
        ASSERT_TRUE(SdcEntity::Decode(lBits, &lRead, &lbTruncated));
        EXPECT_FALSE(lbTruncated);
        EXPECT_EQ(lBits.Position(), lCase.bytes.size() * 8);
        EXPECT_EQ(lRead.miuType, lCase.entity.miuType);
        // Decoded and encoded again: the same bytes, so every field was read.
        EXPECT_EQ(lRead.Encode(), lCase.bytes);
        EXPECT_EQ(lRead.Text(), lCase.entity.Text());
    }
    // The time as a date.
    EXPECT_EQ(SdcEntity::TimeAndDate(61406, 12, 34).Text(), "time 2027-01-01 12:34 UTC");
    EXPECT_EQ(SdcEntity::TimeAndDate(51603, 0, 0).Text(), "time 2000-02-29 00:00 UTC");
    EXPECT_EQ(WithOffset().Text(), "time 2027-01-01 12:34 UTC, local -1.5 h");
    // A type not built field by field keeps its body.
    const Bytes lOther = {0x04, 0x3A, 0xBC, 0xDE};
    BitReader lBits(lOther.data(), 4);
    SdcEntity lRead;
    bool lbTruncated = false;
    ASSERT_TRUE(SdcEntity::Decode(lBits, &lRead, &lbTruncated));
    EXPECT_EQ(lRead.miuType, 3);
    EXPECT_EQ(lRead.Encode(), lOther);
    // A body past the end is no entity.
    const Bytes lShort = {0x06, 0x10, 0x41};
    BitReader lShortBits(lShort.data(), 3);
    EXPECT_FALSE(SdcEntity::Decode(lShortBits, &lRead, &lbTruncated));
    EXPECT_TRUE(lbTruncated);
}

TEST(SdcBlockTest, BlockOfTheModesSizeWithItsCrc)
{
    // AFS index 1, a 10-byte data field with the label AB, zero padding,
    // CRC-16 over 01 04 10 41 42 00 00 00 00 00 00.
    const Bytes lExpected = {0x01, 0x04, 0x10, 0x41, 0x42, 0, 0, 0, 0, 0, 0, 0x01, 0x7E};
    const Bytes lItem = SdcBlock::Build(1, 10, {SdcEntity::Label(0, "AB")});
    EXPECT_EQ(lItem, lExpected);
    EXPECT_TRUE(DrmReference::SdcCrcHolds(lItem));
    const SdcBlock::Parsed lParsed = SdcBlock::Parse(lItem.data(), uint32_t(lItem.size()));
    EXPECT_TRUE(lParsed.mbCrcValid);
    EXPECT_EQ(lParsed.miuAfsIndex, 1);
    EXPECT_EQ(lParsed.miuDataFieldBytes, 10u);
    ASSERT_EQ(lParsed.mEntities.size(), 1u);
    EXPECT_EQ(lParsed.mEntities[0].mLabel, "AB");
    // The rfu bits above the AFS index are not covered.
    Bytes lRfuSet = lItem;
    lRfuSet[0] |= 0xF0;
    EXPECT_TRUE(SdcBlock::Parse(lRfuSet.data(), uint32_t(lRfuSet.size())).mbCrcValid);
    // A flipped bit anywhere else fails it, and no entity is read.
    for (size_t i = 0; i < lItem.size(); ++i) {
        Bytes lDamaged = lItem;
        lDamaged[i] ^= 0x01;
        const SdcBlock::Parsed lBad = SdcBlock::Parse(lDamaged.data(), uint32_t(lDamaged.size()));
        EXPECT_FALSE(lBad.mbCrcValid) << "byte " << i;
        EXPECT_TRUE(lBad.mEntities.empty());
    }
    // Entities beyond the data field make no block.
    EXPECT_TRUE(SdcBlock::Build(1, 3, {SdcEntity::Label(0, "AB")}).empty());
    EXPECT_FALSE(SdcBlock::Parse(lItem.data(), 2).mbValid);
}

TEST(SdcBlockTest, EntitiesSpreadOverBlocksWhereOneIsTooSmall)
{
    ServiceDescription lServices;
    for (uint8_t i = 0; i < 4; ++i) {
        ServiceDescription::Service lService;
        lService.miuStream = i;
        lService.mLabel = "LABEL " + std::to_string(i);
        lService.miuId = 0x100 + i;
        lService.mbData = i % 2 == 1;
        lServices.mServices.push_back(lService);
    }
    const SdcEntity lMultiplex = SdcEntity::Multiplex(SdciLayout::ForStreams({300, 300, 300, 300}));
    const std::vector<SdcEntity> lOthers = lServices.ServiceEntities({300, 300, 300, 300});
    ASSERT_EQ(lOthers.size(), 12u);
    struct Case {
        uint32_t capacity;
        size_t blocks;
    };
    // The capacities of mode A 20 kHz 16-QAM, mode B 10 kHz 4-QAM and mode
    // D 10 kHz 4-QAM. In 15 bytes nothing fits beside the 14-byte multiplex
    // description: it has a block of its own, and 80 bytes of labels (9
    // each), audio and application information (4) and languages (7) take
    // six more.
    for (const Case& lCase : std::vector<Case>{{207, 1}, {37, 4}, {15, 7}}) {
        SCOPED_TRACE(lCase.capacity);
        const std::vector<std::vector<SdcEntity>> lBlocks =
            ServiceDescription::Blocks(lMultiplex, lOthers, lCase.capacity);
        EXPECT_EQ(lBlocks.size(), lCase.blocks);
        // Every entity once, every block within the capacity, the multiplex
        // description in the first.
        std::vector<std::string> lSeen;
        for (const std::vector<SdcEntity>& lBlock : lBlocks) {
            EXPECT_LE(SdcBlock::Bytes(lBlock), lCase.capacity);
            EXPECT_FALSE(SdcBlock::Build(uint8_t(lBlocks.size()), lCase.capacity, lBlock).empty());
            for (const SdcEntity& lEntity : lBlock) {
                if (lEntity.miuType != SdcEntity::MULTIPLEX) {
                    lSeen.push_back(lEntity.Text());
                }
            }
        }
        ASSERT_FALSE(lBlocks.empty());
        EXPECT_EQ(lBlocks[0][0].miuType, SdcEntity::MULTIPLEX);
        std::vector<std::string> lAll;
        for (const SdcEntity& lEntity : lOthers) {
            lAll.push_back(lEntity.Text());
        }
        std::sort(lSeen.begin(), lSeen.end());
        std::sort(lAll.begin(), lAll.end());
        EXPECT_EQ(lSeen, lAll);
    }
    // An entity larger than a block: no blocks.
    EXPECT_TRUE(ServiceDescription::Blocks(lMultiplex, lOthers, 13).empty());
}
