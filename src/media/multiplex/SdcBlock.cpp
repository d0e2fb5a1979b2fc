#include "media/multiplex/SdcBlock.h"

#include "media/multiplex/BitReader.h"
#include "media/multiplex/DrmCrc.h"

uint32_t SdcBlock::Bytes(const std::vector<SdcEntity>& aEntities)
{
    uint32_t liuBytes = 0;
    for (const SdcEntity& lEntity : aEntities) {
        liuBytes += uint32_t(lEntity.Encode().size());
    }
    return liuBytes;
}

uint16_t SdcBlock::Crc(const uint8_t* apBytes, uint32_t aiuLength)
{
    // The rfu bits of the item are no part of the SDC block.
    std::vector<uint8_t> lCovered(apBytes, apBytes + aiuLength - 2);
    lCovered[0] &= 0x0F;
    return DrmCrc::Crc16(lCovered.data(), uint32_t(lCovered.size()));
}

std::vector<uint8_t> SdcBlock::Build(uint8_t aiuAfsIndex, uint32_t aiuDataFieldBytes,
                                     const std::vector<SdcEntity>& aEntities)
{
    std::vector<uint8_t> lItem;
    lItem.reserve(aiuDataFieldBytes + 3);
    lItem.push_back(uint8_t(aiuAfsIndex & 0x0F));
    for (const SdcEntity& lEntity : aEntities) {
        const std::vector<uint8_t> lBytes = lEntity.Encode();
        lItem.insert(lItem.end(), lBytes.begin(), lBytes.end());
    }
    if (lItem.size() > aiuDataFieldBytes + 1) {
        return {};
    }
    lItem.resize(aiuDataFieldBytes + 3, 0);
    const uint16_t liuCrc = Crc(lItem.data(), uint32_t(lItem.size()));
    lItem[aiuDataFieldBytes + 1] = uint8_t(liuCrc >> 8);
    lItem[aiuDataFieldBytes + 2] = uint8_t(liuCrc);
    return lItem;
}

SdcBlock::Parsed SdcBlock::Parse(const uint8_t* apBytes, uint32_t aiuLength)
{
    Parsed lParsed;
    if (aiuLength < 3) {
        return lParsed;
    }
    lParsed.mbValid = true;
    lParsed.miuAfsIndex = uint8_t(apBytes[0] & 0x0F);
    lParsed.miuDataFieldBytes = aiuLength - 3;
    const uint16_t liuCarried = uint16_t((apBytes[aiuLength - 2] << 8) | apBytes[aiuLength - 1]);
    lParsed.mbCrcValid = Crc(apBytes, aiuLength) == liuCarried;
    if (!lParsed.mbCrcValid) {
        return lParsed;
    }
    BitReader lBits(apBytes + 1, lParsed.miuDataFieldBytes);
    SdcEntity lEntity;
    while (SdcEntity::Decode(lBits, &lEntity, &lParsed.mbTruncated)) {
        lParsed.mEntities.push_back(lEntity);
    }
    return lParsed;
}
