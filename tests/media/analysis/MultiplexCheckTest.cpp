#include "media/analysis/MultiplexCheck.h"
#include "media/analysis/UnitDescription.h"
#include "media/multiplex/AudioSuperFrame.h"
#include "media/multiplex/FacBlock.h"
#include "media/multiplex/SdcBlock.h"
#include "media/multiplex/SdcCapacity.h"

#include "networking/wire/MDIUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A unit in robustness mode B, 10 kHz, 16-QAM SDC, of one 600-byte stream,
// with the FAC, SDC entities and sdci given.
struct UnitParts {
    FacBlock fac;
    bool sdc = true;
    std::vector<SdcEntity> entities;
    SdciLayout sdci = SdciLayout::ForStreams({600});
    std::vector<uint8_t> stream = AudioSuperFrame::Build(600, 0, 5);
    int sdcBytes = -1; // the sdc_ item's length when not the mode's
};

std::unique_ptr<MDIUnit> Make(const UnitParts& aParts)
{
    auto lpUnit = std::make_unique<MDIUnit>(4000, 0, 0);
    uint8_t lcFac[9];
    aParts.fac.Encode(lcFac);
    EXPECT_EQ(lpUnit->SetDLFC(0, false), SUCCESSFUL);
    EXPECT_EQ(lpUnit->SetFAC(lcFac), SUCCESSFUL);
    if (aParts.sdc) {
        std::vector<uint8_t> lSdc = SdcBlock::Build(1, SdcCapacity::DataFieldBytes(1, 3, false), aParts.entities);
        if (aParts.sdcBytes >= 0) {
            lSdc.resize(size_t(aParts.sdcBytes), 0x5A);
        }
        EXPECT_EQ(lpUnit->SetSDC(uint32_t(lSdc.size()) * 8, lSdc.data()), SUCCESSFUL);
    }
    const std::vector<uint8_t> lSdci = aParts.sdci.Encode();
    EXPECT_EQ(lpUnit->SetSDCI(uint32_t(lSdci.size()) * 8, lSdci.data()), SUCCESSFUL);
    EXPECT_EQ(lpUnit->SetRobustnessMode(1), SUCCESSFUL);
    EXPECT_EQ(lpUnit->SetStream(0, uint32_t(aParts.stream.size()) * 8, aParts.stream.data()), SUCCESSFUL);
    return lpUnit;
}

UnitParts Agreeing()
{
    UnitParts lParts;
    lParts.fac.miuServices = 4;
    lParts.fac.miuServiceId = 0xD00001;
    lParts.entities = {SdcEntity::Multiplex(lParts.sdci), SdcEntity::Label(0, "ONE"), SdcEntity::Audio(0, 0, 1)};
    return lParts;
}

} // namespace

TEST(MultiplexCheckTest, DisagreementsOfFacSdcAndSdciAreWarnedOnce)
{
    struct Case {
        const char* name;
        UnitParts parts;
        std::string warning; // "" for none
    };
    std::vector<Case> lCases;
    lCases.push_back({"all agree", Agreeing(), ""});
    {
        UnitParts lParts = Agreeing();
        lParts.entities[0] = SdcEntity::Multiplex(SdciLayout::ForStreams({500}));
        lCases.push_back({"multiplex description", lParts, "the SDC's multiplex description disagrees with the sdci item"});
    }
    {
        UnitParts lParts = Agreeing();
        lParts.fac.mbData = true;
        lCases.push_back({"audio or data", lParts, "service 0 is data in the FAC but audio in the SDC"});
    }
    {
        UnitParts lParts = Agreeing();
        lParts.entities.push_back(SdcEntity::Audio(1, 0, 1));
        lCases.push_back({"more services than the FAC names", lParts, "service 1 is beyond the FAC's 1 audio + 0 data"});
    }
    {
        UnitParts lParts = Agreeing();
        lParts.entities[2] = SdcEntity::Audio(0, 2, 1);
        lCases.push_back({"a stream the sdci does not describe", lParts,
                          "service 0 is on stream 2, which the sdci item does not describe"});
    }
    {
        UnitParts lParts = Agreeing();
        lParts.sdcBytes = 113;
        lCases.push_back({"SDC length", lParts,
                          "the sdc_ item has 113 bytes; robustness mode B, occupancy 3, SDC 16-QAM give 79"});
    }
    {
        UnitParts lParts = Agreeing();
        lParts.fac.miuReconfiguration = 4;
        lCases.push_back({"reconfiguration", lParts, "the FAC announces a reconfiguration (index 4)"});
    }
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        MultiplexCheck lCheck;
        for (int n = 0; n < 3; ++n) {
            std::unique_ptr<MDIUnit> lpUnit = Make(lCase.parts);
            const UnitDescription lDescription = UnitDescription::FromUnit(*lpUnit);
            const std::vector<std::string> lLines = lCheck.AddUnit(*lpUnit, lDescription);
            const bool lbWarned =
                std::find(lLines.begin(), lLines.end(), "warning: " + lCase.warning) != lLines.end();
            // On the first unit where it is found, and not again.
            EXPECT_EQ(lbWarned, !lCase.warning.empty() && n == 0) << "unit " << n;
        }
        if (lCase.warning.empty()) {
            EXPECT_TRUE(lCheck.Warnings().empty());
        } else {
            EXPECT_EQ(lCheck.Warnings(), std::vector<std::string>{lCase.warning});
        }
    }
}

TEST(MultiplexCheckTest, ChangesAreShownAndTheSummaryNamesTheServices)
{
    MultiplexCheck lCheck;
    UnitParts lParts = Agreeing();
    std::unique_ptr<MDIUnit> lpUnit = Make(lParts);
    std::vector<std::string> lLines = lCheck.AddUnit(*lpUnit, UnitDescription::FromUnit(*lpUnit));
    EXPECT_EQ(lLines, (std::vector<std::string>{"fac: services 1 audio + 0 data",
                                                "fac: service 0 ID D00001 audio, no language", "sdc: multiplex 0+600",
                                                "sdc: label 0 'ONE'", "sdc: audio 0 stream 0 AAC 12kHz mono"}));
    // The same again shows nothing; a new label shows.
    lpUnit = Make(lParts);
    EXPECT_TRUE(lCheck.AddUnit(*lpUnit, UnitDescription::FromUnit(*lpUnit)).empty());
    lParts.entities[1] = SdcEntity::Label(0, "TWO");
    lpUnit = Make(lParts);
    EXPECT_EQ(lCheck.AddUnit(*lpUnit, UnitDescription::FromUnit(*lpUnit)),
              std::vector<std::string>{"sdc: label 0 'TWO'"});
    // A damaged audio frame and a broken SDC are counted.
    lParts.stream[6 + 5 + 2] ^= 0x10;
    lpUnit = Make(lParts);
    lLines = lCheck.AddUnit(*lpUnit, UnitDescription::FromUnit(*lpUnit));
    EXPECT_EQ(lLines, std::vector<std::string>{"warning: stream 0: 1 of 5 audio frames fail their CRC"});
    EXPECT_EQ(lCheck.AudioFrames(), 20u);
    EXPECT_EQ(lCheck.AudioCrcFailures(), 1u);
    EXPECT_EQ(lCheck.SdcBlocks(), 4u);
    EXPECT_EQ(lCheck.SdcCrcFailures(), 0u);
    const std::string lText = lCheck.Text();
    EXPECT_NE(lText.find("    0  ID D00001  audio  stream 0  12000 bit/s  'TWO'\n"), std::string::npos) << lText;
    EXPECT_NE(lCheck.Json().find("\"services\":[{\"short_id\":0,\"id\":\"D00001\",\"kind\":\"audio\",\"stream\":0,"
                                 "\"bit_rate\":12000,\"label\":\"TWO\",\"language\":null,\"country\":null}]"),
              std::string::npos)
        << lCheck.Json();
}
