#include "media/multiplex/FacBlock.h"

#include "media/multiplex/BitReader.h"
#include "media/multiplex/BitWriter.h"
#include "media/multiplex/DrmCrc.h"

void FacBlock::Encode(uint8_t* apcBytes) const
{
    BitWriter lBits;
    lBits.Put(mbEnhancement ? 1 : 0, 1);
    lBits.Put(miuIdentity, 2);
    lBits.Put(miuSpectrumOccupancy, 4);
    lBits.Put(mbShortInterleaving ? 1 : 0, 1);
    lBits.Put(miuMscMode, 2);
    lBits.Put(mbSdc4Qam ? 1 : 0, 1);
    lBits.Put(miuServices, 4);
    lBits.Put(miuReconfiguration, 3);
    lBits.Put(mbToggle ? 1 : 0, 1);
    lBits.Put(mbRfu ? 1 : 0, 1);
    lBits.Put(miuServiceId, 24);
    lBits.Put(miuShortId, 2);
    lBits.Put(mbAudioCa ? 1 : 0, 1);
    lBits.Put(miuLanguage, 4);
    lBits.Put(mbData ? 1 : 0, 1);
    lBits.Put(miuDescriptor, 5);
    lBits.Put(mbDataCa ? 1 : 0, 1);
    lBits.Put(miuRfa, 6);
    for (uint32_t i = 0; i < 8; ++i) {
        apcBytes[i] = lBits.Bytes()[i];
    }
    apcBytes[8] = DrmCrc::Crc8(apcBytes, 8);
}

FacBlock FacBlock::Decode(const uint8_t* apcBytes)
{
    BitReader lBits(apcBytes, 8);
    FacBlock lFac;
    lFac.mbEnhancement = lBits.Get(1) != 0;
    lFac.miuIdentity = uint8_t(lBits.Get(2));
    lFac.miuSpectrumOccupancy = uint8_t(lBits.Get(4));
    lFac.mbShortInterleaving = lBits.Get(1) != 0;
    lFac.miuMscMode = uint8_t(lBits.Get(2));
    lFac.mbSdc4Qam = lBits.Get(1) != 0;
    lFac.miuServices = uint8_t(lBits.Get(4));
    lFac.miuReconfiguration = uint8_t(lBits.Get(3));
    lFac.mbToggle = lBits.Get(1) != 0;
    lFac.mbRfu = lBits.Get(1) != 0;
    lFac.miuServiceId = lBits.Get(24);
    lFac.miuShortId = uint8_t(lBits.Get(2));
    lFac.mbAudioCa = lBits.Get(1) != 0;
    lFac.miuLanguage = uint8_t(lBits.Get(4));
    lFac.mbData = lBits.Get(1) != 0;
    lFac.miuDescriptor = uint8_t(lBits.Get(5));
    lFac.mbDataCa = lBits.Get(1) != 0;
    lFac.miuRfa = uint8_t(lBits.Get(6));
    return lFac;
}

bool FacBlock::CrcValid(const uint8_t* apcBytes)
{
    return DrmCrc::Crc8(apcBytes, 8) == apcBytes[8];
}

uint8_t FacBlock::ServicesField(uint32_t aiuAudio, uint32_t aiuData)
{
    const uint32_t liuTotal = aiuAudio + aiuData;
    if (liuTotal == 0 || liuTotal > 4) {
        return 0xFF;
    }
    if (aiuAudio == 4) {
        return 0;
    }
    if (aiuAudio == 0) {
        return aiuData == 4 ? 15 : uint8_t(aiuData);
    }
    return uint8_t((aiuAudio << 2) | aiuData);
}

bool FacBlock::ServiceCounts(uint8_t aiuField, uint32_t* apiuAudio, uint32_t* apiuData)
{
    aiuField &= 15;
    if (aiuField == 0) {
        *apiuAudio = 4;
        *apiuData = 0;
    } else if (aiuField == 15) {
        *apiuAudio = 0;
        *apiuData = 4;
    } else {
        *apiuAudio = aiuField >> 2;
        *apiuData = aiuField & 3;
    }
    return *apiuAudio + *apiuData <= 4;
}

std::string FacBlock::ServicesText(uint8_t aiuField)
{
    uint32_t liuAudio = 0;
    uint32_t liuData = 0;
    if (!ServiceCounts(aiuField, &liuAudio, &liuData)) {
        return "reserved (" + std::to_string(aiuField & 15) + ")";
    }
    return std::to_string(liuAudio) + " audio + " + std::to_string(liuData) + " data";
}

const char* FacBlock::LanguageName(uint8_t aiuCode)
{
    static const char* const kNames[16] = {"no language", "Arabic",  "Bengali",  "Chinese", "Dutch",   "English",
                                           "French",      "German",  "Hindi",    "Japanese", "Javanese", "Korean",
                                           "Portuguese",  "Russian", "Spanish",  "other language"};
    return kNames[aiuCode & 15];
}
