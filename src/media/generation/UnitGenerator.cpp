#include "media/generation/UnitGenerator.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/MdiTimestamp.h"
#include "media/multiplex/AudioSuperFrame.h"
#include "media/multiplex/FacBlock.h"
#include "media/multiplex/PacketModeStream.h"
#include "media/multiplex/SdcBlock.h"
#include "media/multiplex/SdcCapacity.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A small deterministic generator (xorshift32), seeded per item.
class Pattern {
public:
    Pattern(uint32_t aiuSeed, uint32_t aiuNumber, uint32_t aiuItem)
        : cState(aiuSeed * 2654435761u ^ (aiuNumber + 1) * 40503u ^ (aiuItem + 1) * 2246822519u)
    {
        if (cState == 0) {
            cState = 0x9E3779B9u;
        }
        for (int i = 0; i < 4; ++i) {
            Next();
        }
    }
    uint8_t Next()
    {
        cState ^= cState << 13;
        cState ^= cState >> 17;
        cState ^= cState << 5;
        return uint8_t(cState >> 24);
    }

private:
    uint32_t cState;
};

constexpr uint32_t kItemHeader = 8;
// Super-frames of 1.2 s in a minute.
constexpr uint32_t kSuperFramesPerMinute = 50;

} // namespace

UnitGenerator::UnitGenerator(const Settings& aSettings) : cSettings(aSettings)
{
    cLayout = SdciLayout::ForStreams(std::vector<uint32_t>(cSettings.miuStreams, cSettings.miuStreamBytes));
    const uint32_t liuCapacity =
        SdcCapacity::DataFieldBytes(cSettings.miuRobustness, cSettings.miuSpectrumOccupancy, cSettings.mbSdc4Qam);
    cBlocks = ServiceDescription::Blocks(
        SdcEntity::Multiplex(cLayout),
        cSettings.mServices.ServiceEntities(std::vector<uint32_t>(cSettings.miuStreams, cSettings.miuStreamBytes)),
        liuCapacity);
}

uint8_t UnitGenerator::Identity(uint32_t aiuNumber) const
{
    return uint8_t((cSettings.miuFirstIdentity + aiuNumber) % 3);
}

uint32_t UnitGenerator::InfoBytes(uint32_t aiuNumber) const
{
    char lszText[48];
    return static_cast<uint32_t>(std::snprintf(lszText, sizeof lszText, "mdigen unit %u", aiuNumber));
}

uint32_t UnitGenerator::SdcItemBytes() const
{
    return SdcCapacity::ItemBytes(cSettings.miuRobustness, cSettings.miuSpectrumOccupancy, cSettings.mbSdc4Qam);
}

bool UnitGenerator::CarriesSdc(uint32_t aiuNumber) const
{
    return cSettings.mbSdc && Identity(aiuNumber) == 0 && SdcItemBytes() != 0 && !cBlocks.empty();
}

uint32_t UnitGenerator::UnitSize(uint32_t aiuNumber) const
{
    uint32_t liuSize = 0;
    liuSize += kItemHeader + 8;                                    // *ptr
    liuSize += kItemHeader + 4;                                    // dlfc
    liuSize += kItemHeader + 9;                                    // fac_
    if (CarriesSdc(aiuNumber)) {
        liuSize += kItemHeader + SdcItemBytes();                   // sdc_
    }
    liuSize += kItemHeader + 1 + 3 * cSettings.miuStreams;         // sdci
    liuSize += kItemHeader + 1;                                    // robm
    liuSize += cSettings.miuStreams * (kItemHeader + cSettings.miuStreamBytes);
    if (cSettings.mbTimestamp) {
        liuSize += kItemHeader + 8;                                // tist
    }
    if (cSettings.mbInfo) {
        liuSize += kItemHeader + InfoBytes(aiuNumber);             // info
    }
    return liuSize;
}

uint32_t UnitGenerator::MaxUnitSize() const
{
    // The SDC rides on first frames and the info text grows with the
    // number: take the largest first frame and a ten-digit number.
    uint32_t liuLargest = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t liuSize = UnitSize(i);
        if (cSettings.mbInfo) {
            liuSize = liuSize - InfoBytes(i) + InfoBytes(4000000000u);
        }
        liuLargest = liuSize > liuLargest ? liuSize : liuLargest;
    }
    return liuLargest;
}

std::string UnitGenerator::Problem() const
{
    static const char kModes[] = "ABCD";
    const ServiceDescription& lServices = cSettings.mServices;
    if (SdcCapacity::DataFieldBytes(cSettings.miuRobustness, cSettings.miuSpectrumOccupancy, false) == 0) {
        return std::string("robustness mode ") + kModes[cSettings.miuRobustness & 3] +
               " has no spectrum occupancy " + std::to_string(cSettings.miuSpectrumOccupancy) + " (it takes 3 or 5)";
    }
    if (lServices.mServices.empty() || lServices.mServices.size() > ServiceDescription::MAX_SERVICES) {
        return "a multiplex has 1 to 4 services";
    }
    if ((cSettings.miuMscMode == 1 || cSettings.miuMscMode == 2) && cSettings.miuStreamBytes > SdciLayout::MAX_PART_BYTES) {
        return "with a hierarchical MSC stream 0 is the hierarchical stream: at most " +
               std::to_string(SdciLayout::MAX_PART_BYTES) + " bytes per stream";
    }
    for (size_t i = 0; i < lServices.mServices.size(); ++i) {
        const ServiceDescription::Service& lService = lServices.mServices[i];
        const std::string lName = "service " + std::to_string(i);
        if (lService.miuStream >= cSettings.miuStreams) {
            return lName + " needs stream " + std::to_string(lService.miuStream) + ", but there " +
                   (cSettings.miuStreams == 1 ? "is 1 stream" : "are " + std::to_string(cSettings.miuStreams) + " streams") +
                   " (--streams)";
        }
        if (lServices.ServiceOnStream(lService.miuStream) != int(i)) {
            return lName + " shares stream " + std::to_string(lService.miuStream) + " with another service";
        }
        if (lService.miuId == 0 || lService.miuId > 0xFFFFFF) {
            return lName + ": a service ID is 1 to FFFFFF (hexadecimal)";
        }
        if (lService.mLabel.size() > SdcEntity::MAX_LABEL_BYTES) {
            return lName + ": a label has at most " + std::to_string(SdcEntity::MAX_LABEL_BYTES) + " bytes";
        }
        const uint32_t liuMinimum =
            lService.mbData ? PacketModeStream::OVERHEAD + 1
                            : AudioSuperFrame::MinimumBytes(
                                  AudioSuperFrame::Frames(ServiceDescription::SamplingRate(cSettings.miuStreamBytes)));
        if (cSettings.miuStreamBytes < liuMinimum) {
            return lName + (lService.mbData ? " (data)" : " (audio)") + " needs streams of at least " +
                   std::to_string(liuMinimum) + " bytes";
        }
    }
    if (cSettings.mbSdc && cBlocks.empty()) {
        const uint32_t liuCapacity =
            SdcCapacity::DataFieldBytes(cSettings.miuRobustness, cSettings.miuSpectrumOccupancy, cSettings.mbSdc4Qam);
        std::vector<SdcEntity> lEntities = lServices.ServiceEntities(
            std::vector<uint32_t>(cSettings.miuStreams, cSettings.miuStreamBytes));
        lEntities.insert(lEntities.begin(), SdcEntity::Multiplex(cLayout));
        for (const SdcEntity& lEntity : lEntities) {
            const size_t liBytes = lEntity.Encode().size();
            if (liBytes > liuCapacity) {
                return "the SDC entity " + lEntity.Text() + " takes " + std::to_string(liBytes) +
                       " bytes; this mode's SDC block holds " + std::to_string(liuCapacity) +
                       (lEntity.miuType == SdcEntity::LABEL ? " (a shorter label)" : "");
            }
        }
        return "the SDC entities do not fit this mode's SDC block of " + std::to_string(liuCapacity) + " bytes";
    }
    if (cBlocks.size() > 15) {
        return "the SDC needs more than 15 blocks";
    }
    return std::string();
}

void UnitGenerator::MakeFac(uint32_t aiuNumber, uint8_t* apcFac) const
{
    FacBlock lFac;
    lFac.miuIdentity = Identity(aiuNumber);
    lFac.miuSpectrumOccupancy = uint8_t(cSettings.miuSpectrumOccupancy & 15);
    lFac.mbShortInterleaving = cSettings.mbShortInterleaving;
    lFac.miuMscMode = uint8_t(cSettings.miuMscMode & 3);
    lFac.mbSdc4Qam = cSettings.mbSdc4Qam;
    cSettings.mServices.FillFac(aiuNumber, &lFac);
    lFac.Encode(apcFac);
}

std::vector<uint8_t> UnitGenerator::MakeSdc(uint32_t aiuNumber) const
{
    if (!CarriesSdc(aiuNumber)) {
        return {};
    }
    const uint32_t liuSuperFrame = (cSettings.miuFirstIdentity + aiuNumber) / 3;
    std::vector<SdcEntity> lEntities = cBlocks[liuSuperFrame % cBlocks.size()];
    const uint32_t liuCapacity = SdcItemBytes() - 3;
    if (cSettings.mbTimeAndDate && liuSuperFrame % kSuperFramesPerMinute == 0) {
        const uint32_t liuMinutes = liuSuperFrame / kSuperFramesPerMinute;
        const SdcEntity lTime = SdcEntity::TimeAndDate(START_MJD + liuMinutes / 1440, uint8_t(liuMinutes / 60 % 24),
                                                       uint8_t(liuMinutes % 60));
        // The time goes after the multiplex description; what no longer
        // fits waits for the block's next turn.
        const size_t liAt = !lEntities.empty() && lEntities[0].miuType == SdcEntity::MULTIPLEX ? 1 : 0;
        lEntities.insert(lEntities.begin() + long(liAt), lTime);
        while (lEntities.size() > liAt + 1 && SdcBlock::Bytes(lEntities) > liuCapacity) {
            lEntities.pop_back();
        }
        if (SdcBlock::Bytes(lEntities) > liuCapacity) {
            lEntities.erase(lEntities.begin() + long(liAt));
        }
    }
    return SdcBlock::Build(uint8_t(cBlocks.size()), liuCapacity, lEntities);
}

std::unique_ptr<MDIUnit> UnitGenerator::Make(uint32_t aiuNumber) const
{
    uint32_t liuSize = UnitSize(aiuNumber);
    auto lpUnit = std::make_unique<MDIUnit>(liuSize, 0, 0);
    bool lbOk = lpUnit->cItemPresent[MDIUnit::ITEM_PTR] != 0;
    lbOk = lbOk && lpUnit->SetDLFC(aiuNumber, false) == SUCCESSFUL;
    uint8_t lcFac[9];
    MakeFac(aiuNumber, lcFac);
    lbOk = lbOk && lpUnit->SetFAC(lcFac) == SUCCESSFUL;
    if (CarriesSdc(aiuNumber)) {
        const std::vector<uint8_t> lSdc = MakeSdc(aiuNumber);
        lbOk = lbOk && !lSdc.empty() && lpUnit->SetSDC(uint32_t(lSdc.size()) * 8, lSdc.data()) == SUCCESSFUL;
    }
    // The multiplex description: every stream of the same length, fixed for
    // the recording.
    const std::vector<uint8_t> lSdci = cLayout.Encode();
    lbOk = lbOk && lpUnit->SetSDCI(uint32_t(lSdci.size()) * 8, lSdci.data()) == SUCCESSFUL;
    lbOk = lbOk && lpUnit->SetRobustnessMode(cSettings.miuRobustness) == SUCCESSFUL;
    std::vector<uint8_t> lStream(cSettings.miuStreamBytes);
    for (uint32_t s = 0; s < cSettings.miuStreams && lbOk; ++s) {
        const int liService = cSettings.mServices.ServiceOnStream(s);
        if (liService < 0) {
            Pattern lPattern(cSettings.miuSeed, aiuNumber, 6 + s);
            for (uint8_t& lcByte : lStream) {
                lcByte = lPattern.Next();
            }
        } else if (cSettings.mServices.mServices[size_t(liService)].mbData) {
            lStream = PacketModeStream::Build(cSettings.miuStreamBytes,
                                              PacketModeStream::DataFieldBytes(cSettings.miuStreamBytes), 0,
                                              aiuNumber);
        } else {
            lStream = AudioSuperFrame::Build(
                cSettings.miuStreamBytes, cLayout.mStreams[s].miuPartA,
                AudioSuperFrame::Frames(ServiceDescription::SamplingRate(cSettings.miuStreamBytes)));
            lStream.resize(cSettings.miuStreamBytes, 0);
        }
        lbOk = lpUnit->SetStream(s, cSettings.miuStreamBytes * 8, lStream.data()) == SUCCESSFUL;
    }
    if (cSettings.mbTimestamp) {
        // The time since the start of the recording, frame by frame, in the
        // item's layout (as if the recording began on 2000-01-01).
        const uint64_t liuMs = uint64_t(aiuNumber) * 400;
        uint8_t lcTist[MdiTimestamp::SIZE];
        MdiTimestamp(0, liuMs / 1000, uint32_t(liuMs % 1000)).Write(lcTist);
        lbOk = lbOk && lpUnit->SetTimestamp(lcTist) == SUCCESSFUL;
    }
    if (cSettings.mbInfo) {
        char lszText[48];
        int liLength = std::snprintf(lszText, sizeof lszText, "mdigen unit %u", aiuNumber);
        lbOk = lbOk && lpUnit->SetInfo(static_cast<uint32_t>(liLength) * 8, reinterpret_cast<const uint8_t*>(lszText)) == SUCCESSFUL;
    }
    if (!lbOk || lpUnit->GetSize() != liuSize) {
        return nullptr;
    }
    return lpUnit;
}
