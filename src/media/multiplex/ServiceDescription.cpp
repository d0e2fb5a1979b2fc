#include "media/multiplex/ServiceDescription.h"

#include "media/multiplex/AudioSuperFrame.h"
#include "media/multiplex/PacketModeStream.h"

ServiceDescription ServiceDescription::Default()
{
    ServiceDescription lDescription;
    Service lService;
    lService.mLabel = DEFAULT_LABEL;
    lService.miuId = DEFAULT_ID;
    lDescription.mServices.push_back(lService);
    return lDescription;
}

uint8_t ServiceDescription::ServicesField() const
{
    uint32_t liuAudio = 0;
    for (const Service& lService : mServices) {
        liuAudio += lService.mbData ? 0 : 1;
    }
    return FacBlock::ServicesField(liuAudio, uint32_t(mServices.size()) - liuAudio);
}

void ServiceDescription::FillFac(uint32_t aiuFrame, FacBlock* apFac) const
{
    apFac->miuServices = ServicesField() & 15;
    apFac->miuReconfiguration = 0;
    apFac->mbToggle = false;
    apFac->mbRfu = false;
    if (mServices.empty()) {
        return;
    }
    const uint32_t liuShortId = aiuFrame % uint32_t(mServices.size());
    const Service& lService = mServices[liuShortId];
    apFac->miuServiceId = lService.miuId & 0xFFFFFF;
    apFac->miuShortId = uint8_t(liuShortId);
    apFac->mbAudioCa = false;
    apFac->miuLanguage = uint8_t(lService.miuFacLanguage & 15);
    apFac->mbData = lService.mbData;
    apFac->miuDescriptor = 0;
    apFac->mbDataCa = false;
    apFac->miuRfa = 0;
}

int ServiceDescription::ServiceOnStream(uint32_t aiuStream) const
{
    for (size_t i = 0; i < mServices.size(); ++i) {
        if (mServices[i].miuStream == aiuStream) {
            return int(i);
        }
    }
    return -1;
}

uint8_t ServiceDescription::SamplingRate(uint32_t aiuStreamBytes)
{
    // 7000 bits a super-frame and more give ten frames enough room.
    return aiuStreamBytes >= 875 ? 3 : 1;
}

std::vector<SdcEntity> ServiceDescription::ServiceEntities(const std::vector<uint32_t>& aStreamBytes) const
{
    std::vector<SdcEntity> lEntities;
    for (size_t i = 0; i < mServices.size(); ++i) {
        lEntities.push_back(SdcEntity::Label(uint8_t(i), mServices[i].mLabel));
    }
    for (size_t i = 0; i < mServices.size(); ++i) {
        const Service& lService = mServices[i];
        const uint32_t liuBytes = lService.miuStream < aStreamBytes.size() ? aStreamBytes[lService.miuStream] : 0;
        if (lService.mbData) {
            lEntities.push_back(SdcEntity::Application(uint8_t(i), lService.miuStream,
                                                       uint8_t(PacketModeStream::DataFieldBytes(liuBytes))));
        } else {
            lEntities.push_back(SdcEntity::Audio(uint8_t(i), lService.miuStream, SamplingRate(liuBytes)));
        }
    }
    for (size_t i = 0; i < mServices.size() && mbLanguage; ++i) {
        lEntities.push_back(SdcEntity::LanguageAndCountry(uint8_t(i), mServices[i].mLanguage, mServices[i].mCountry));
    }
    return lEntities;
}

std::vector<std::vector<SdcEntity>> ServiceDescription::Blocks(const SdcEntity& aMultiplex,
                                                               const std::vector<SdcEntity>& aOthers,
                                                               uint32_t aiuCapacity)
{
    const uint32_t liuMultiplex = uint32_t(aMultiplex.Encode().size());
    std::vector<uint32_t> lSizes;
    for (const SdcEntity& lEntity : aOthers) {
        lSizes.push_back(uint32_t(lEntity.Encode().size()));
        if (lSizes.back() > aiuCapacity) {
            return {};
        }
    }
    if (liuMultiplex > aiuCapacity) {
        return {};
    }
    // First fit: every block opens with the multiplex description and takes
    // each entity still to place that fits. Where nothing fits beside it,
    // it gets a block of its own once and the rest go without it.
    std::vector<std::vector<SdcEntity>> lBlocks;
    std::vector<bool> lPlaced(aOthers.size(), false);
    size_t liLeft = aOthers.size();
    bool lbMultiplexPlaced = false;
    auto Fill = [&](std::vector<SdcEntity>& aBlock, uint32_t aiuUsed) {
        for (size_t i = 0; i < aOthers.size(); ++i) {
            if (!lPlaced[i] && aiuUsed + lSizes[i] <= aiuCapacity) {
                aBlock.push_back(aOthers[i]);
                aiuUsed += lSizes[i];
                lPlaced[i] = true;
                --liLeft;
            }
        }
    };
    do {
        std::vector<SdcEntity> lBlock{aMultiplex};
        Fill(lBlock, liuMultiplex);
        if (lBlock.size() == 1 && liLeft != 0) {
            if (!lbMultiplexPlaced) {
                lBlocks.push_back(lBlock);
            }
            lBlock.clear();
            Fill(lBlock, 0);
        } else {
            lbMultiplexPlaced = true;
        }
        lbMultiplexPlaced = lbMultiplexPlaced || !lBlocks.empty();
        lBlocks.push_back(lBlock);
    } while (liLeft != 0);
    return lBlocks;
}
