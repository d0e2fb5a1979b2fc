#include "media/multiplex/DrmCrc.h"
#include "media/multiplex/FacBlock.h"

#include "support/DrmReference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The check values of the two CRCs over "123456789": MSB first, register all
// ones, result inverted.
TEST(DrmCrcTest, CheckValuesOfBothCrcs)
{
    const Bytes lText = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(DrmCrc::Crc8(lText.data(), 9), 0x4B);
    EXPECT_EQ(DrmCrc::Crc16(lText.data(), 9), 0xD64E);
    EXPECT_EQ(DrmReference::Crc(lText, 8, 0x1D), 0x4Bu);
    EXPECT_EQ(DrmReference::Crc(lText, 16, 0x1021), 0xD64Eu);
    // Nothing in: the inverted preset.
    EXPECT_EQ(DrmCrc::Crc8(lText.data(), 0), 0x00);
    EXPECT_EQ(DrmCrc::Crc16(lText.data(), 0), 0x0000);
}

namespace {

struct FacCase {
    const char* name;
    Bytes bytes;
    FacBlock fac;
};

FacBlock Fac(uint8_t aiuIdentity, uint8_t aiuServices, uint32_t aiuId, uint8_t aiuShortId, bool abData,
             uint8_t aiuLanguage)
{
    FacBlock lFac;
    lFac.miuIdentity = aiuIdentity;
    lFac.miuServices = aiuServices;
    lFac.miuServiceId = aiuId;
    lFac.miuShortId = aiuShortId;
    lFac.mbData = abData;
    lFac.miuLanguage = aiuLanguage;
    return lFac;
}

// Worked bit by bit: base/enhancement 0, identity (2), RM flag and
// occupancy (4), interleaving, MSC mode (2), SDC mode, services (4),
// reconfiguration (3), toggle, rfu, service ID (24), short ID (2), CA,
// language (4), audio/data, descriptor (5), data CA, rfa (6), CRC-8.
const std::vector<FacCase> kFacs = {
    {"one audio service D00001, English, occupancy 3", {0x06, 0x08, 0x0D, 0x00, 0x00, 0x10, 0xA0, 0x00, 0x09},
     Fac(0, 4, 0xD00001, 0, false, 5)},
};

} // namespace

TEST(FacBlockTest, EncodesAndDecodesByteForByte)
{
    for (const FacCase& lCase : kFacs) {
        SCOPED_TRACE(lCase.name);
        uint8_t lcBytes[FacBlock::SIZE] = {};
        lCase.fac.Encode(lcBytes);
        EXPECT_EQ(Bytes(lcBytes, lcBytes + 9), lCase.bytes);
        EXPECT_TRUE(FacBlock::CrcValid(lCase.bytes.data()));
        EXPECT_TRUE(DrmReference::FacCrcHolds(lCase.bytes.data()));
        const FacBlock lRead = FacBlock::Decode(lCase.bytes.data());
        EXPECT_EQ(lRead.miuServiceId, lCase.fac.miuServiceId);
        EXPECT_EQ(lRead.miuServices, lCase.fac.miuServices);
        EXPECT_EQ(lRead.miuShortId, lCase.fac.miuShortId);
        EXPECT_EQ(lRead.mbData, lCase.fac.mbData);
        EXPECT_EQ(lRead.miuLanguage, lCase.fac.miuLanguage);
        EXPECT_EQ(lRead.miuSpectrumOccupancy, 3);
    }
    // Every field lands where it belongs: all ones in each, one at a time.
    FacBlock lAll;
    lAll.mbEnhancement = true;
    lAll.miuIdentity = 3;
    lAll.miuSpectrumOccupancy = 15;
    lAll.mbShortInterleaving = true;
    lAll.miuMscMode = 3;
    lAll.mbSdc4Qam = true;
    lAll.miuServices = 15;
    lAll.miuReconfiguration = 7;
    lAll.mbToggle = true;
    lAll.mbRfu = true;
    lAll.miuServiceId = 0xFFFFFF;
    lAll.miuShortId = 3;
    lAll.mbAudioCa = true;
    lAll.miuLanguage = 15;
    lAll.mbData = true;
    lAll.miuDescriptor = 31;
    lAll.mbDataCa = true;
    lAll.miuRfa = 63;
    uint8_t lcBytes[9] = {};
    lAll.Encode(lcBytes);
    EXPECT_EQ(Bytes(lcBytes, lcBytes + 8), Bytes(8, 0xFF));
    EXPECT_TRUE(DrmReference::FacCrcHolds(lcBytes));
    lcBytes[4] ^= 0x10;
    EXPECT_FALSE(FacBlock::CrcValid(lcBytes));
}

TEST(FacBlockTest, ServicesFieldForEveryCount)
{
    struct Case {
        uint32_t audio, data;
        uint8_t field;
    };
    const std::vector<Case> lCases = {{4, 0, 0},  {0, 1, 1},  {0, 2, 2},  {0, 3, 3},  {1, 0, 4},
                                      {1, 1, 5},  {1, 2, 6},  {1, 3, 7},  {2, 0, 8},  {2, 1, 9},
                                      {2, 2, 10}, {3, 0, 12}, {3, 1, 13}, {0, 4, 15}};
    for (const Case& lCase : lCases) {
        EXPECT_EQ(FacBlock::ServicesField(lCase.audio, lCase.data), lCase.field) << lCase.audio << "+" << lCase.data;
        uint32_t liuAudio = 9;
        uint32_t liuData = 9;
        ASSERT_TRUE(FacBlock::ServiceCounts(lCase.field, &liuAudio, &liuData));
        EXPECT_EQ(liuAudio, lCase.audio);
        EXPECT_EQ(liuData, lCase.data);
    }
    EXPECT_EQ(FacBlock::ServicesField(0, 0), 0xFF);
    EXPECT_EQ(FacBlock::ServicesField(3, 2), 0xFF);
    uint32_t liuAudio = 0;
    uint32_t liuData = 0;
    EXPECT_FALSE(FacBlock::ServiceCounts(11, &liuAudio, &liuData));
    EXPECT_FALSE(FacBlock::ServiceCounts(14, &liuAudio, &liuData));
    EXPECT_EQ(FacBlock::ServicesText(9), "2 audio + 1 data");
    EXPECT_EQ(FacBlock::ServicesText(11), "reserved (11)");
    EXPECT_STREQ(FacBlock::LanguageName(5), "English");
    EXPECT_STREQ(FacBlock::LanguageName(15), "other language");
}
