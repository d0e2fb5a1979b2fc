#include "media/generation/UnitGenerator.h"
#include "media/multiplex/SdcEntity.h"

#include "networking/wire/MDIUnit.h"
#include "support/DrmReference.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> SdcItem(MDIUnit& aUnit)
{
    std::vector<uint8_t> lBytes(aUnit.cItemRecord[MDIUnit::ITEM_SDC].miuSize + 1);
    uint32_t liuBits = 0;
    static_cast<void>(aUnit.GetSDC(&liuBits, lBytes.data(), uint32_t(lBytes.size())));
    lBytes.resize(liuBits / 8);
    return lBytes;
}

} // namespace

// Every robustness mode, occupancy and SDC mode a receiver knows: each FAC
// and SDC passes the independent check, each SDC block has the mode's size,
// and the blocks of a cycle carry the multiplex description, the labels,
// the audio or application information and the languages.
TEST(MultiplexRecordingTest, EveryModeAndOccupancyPassesTheIndependentCheck)
{
    for (uint8_t r = 0; r < 4; ++r) {
        for (uint8_t o = 0; o < 6; ++o) {
            for (bool lbFourQam : {false, true}) {
                if (DrmReference::SdcDataFieldBytes(r, o, lbFourQam) == 0) {
                    continue;
                }
                SCOPED_TRACE("mode " + std::string(1, char('A' + r)) + " occupancy " + std::to_string(o) +
                             (lbFourQam ? " 4-QAM" : " 16-QAM"));
                UnitGenerator::Settings lSettings;
                lSettings.miuRobustness = r;
                lSettings.miuSpectrumOccupancy = o;
                lSettings.mbSdc4Qam = lbFourQam;
                lSettings.mbSdc = true;
                lSettings.miuStreams = 2;
                lSettings.miuStreamBytes = 600;
                ServiceDescription::Service lData;
                lData.mbData = true;
                lData.miuStream = 1;
                lData.mLabel = "DATA";
                lData.miuId = 0xD00002;
                lSettings.mServices.mServices.push_back(lData);
                UnitGenerator lGenerator(lSettings);
                ASSERT_EQ(lGenerator.Problem(), "");
                // Super-frame 0 brings the time; the next ones a whole cycle.
                std::multiset<unsigned> lTypes;
                unsigned luTimes = 0;
                const uint32_t liuUnits = 3 * (lGenerator.SdcCycle() + 1);
                for (uint32_t n = 0; n < liuUnits; ++n) {
                    std::unique_ptr<MDIUnit> lpUnit = lGenerator.Make(n);
                    ASSERT_TRUE(lpUnit);
                    uint8_t lcFac[9];
                    ASSERT_EQ(lpUnit->GetFAC(lcFac), SUCCESSFUL);
                    EXPECT_TRUE(DrmReference::FacCrcHolds(lcFac)) << "unit " << n;
                    // Two services, one audio and one data.
                    EXPECT_EQ((lcFac[1] >> 1) & 15, 5) << "unit " << n;
                    if (n % 3 != 0) {
                        EXPECT_FALSE(lpUnit->cItemPresent[MDIUnit::ITEM_SDC]);
                        continue;
                    }
                    ASSERT_TRUE(lpUnit->cItemPresent[MDIUnit::ITEM_SDC]);
                    const std::vector<uint8_t> lItem = SdcItem(*lpUnit);
                    EXPECT_EQ(lItem.size(), DrmReference::SdcDataFieldBytes(r, o, lbFourQam) + 3u);
                    EXPECT_TRUE(DrmReference::SdcCrcHolds(lItem)) << "unit " << n;
                    EXPECT_EQ(lItem[0] & 15, lGenerator.SdcCycle());
                    bool lbBad = true;
                    for (const DrmReference::EntityHeader& lHeader : DrmReference::SdcEntities(lItem, &lbBad)) {
                        if (lHeader.muType == SdcEntity::TIME_AND_DATE) {
                            ++luTimes;
                        } else if (n >= 3) {
                            lTypes.insert(lHeader.muType);
                        }
                    }
                    EXPECT_FALSE(lbBad) << "unit " << n;
                }
                EXPECT_GE(lTypes.count(SdcEntity::MULTIPLEX), 1u);
                EXPECT_EQ(lTypes.count(SdcEntity::LABEL), 2u);
                EXPECT_EQ(lTypes.count(SdcEntity::AUDIO), 1u);
                EXPECT_EQ(lTypes.count(SdcEntity::APPLICATION), 1u);
                EXPECT_EQ(lTypes.count(SdcEntity::LANGUAGE_AND_COUNTRY), 2u);
                // The first super-frame starts the recording's first minute.
                EXPECT_EQ(luTimes, 1u);
            }
        }
    }
}

// A service ID never changes within a recording, and the services take
// turns in the FAC.
TEST(MultiplexRecordingTest, FacServicesTakeTurnsWithFixedIds)
{
    UnitGenerator::Settings lSettings;
    lSettings.miuStreams = 3;
    lSettings.mServices.mServices.resize(3);
    for (uint8_t i = 0; i < 3; ++i) {
        lSettings.mServices.mServices[i].miuStream = i;
        lSettings.mServices.mServices[i].mLabel = "S" + std::to_string(i);
        lSettings.mServices.mServices[i].miuId = 0x123450 + i;
        lSettings.mServices.mServices[i].mbData = i == 2;
    }
    UnitGenerator lGenerator(lSettings);
    for (uint32_t n = 0; n < 12; ++n) {
        uint8_t lcFac[9];
        lGenerator.MakeFac(n, lcFac);
        const uint32_t liuId = (uint32_t(lcFac[2] & 15) << 20) | (uint32_t(lcFac[3]) << 12) |
                               (uint32_t(lcFac[4]) << 4) | (lcFac[5] >> 4);
        const unsigned luShortId = (lcFac[5] >> 2) & 3;
        EXPECT_EQ(luShortId, n % 3);
        EXPECT_EQ(liuId, 0x123450u + n % 3);
        EXPECT_EQ((lcFac[6] >> 4) & 1, n % 3 == 2 ? 1 : 0);
        // Two audio and one data service; no reconfiguration, toggle, rfu.
        EXPECT_EQ((lcFac[1] >> 1) & 15, 9);
        EXPECT_EQ(lcFac[1] & 1, 0);
        EXPECT_EQ(lcFac[2] >> 4, 0);
    }
}
