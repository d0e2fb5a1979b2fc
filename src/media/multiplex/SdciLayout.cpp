#include "media/multiplex/SdciLayout.h"

#include <algorithm>

SdciLayout SdciLayout::ForStreams(const std::vector<uint32_t>& aBytes, uint8_t aiuProtectionA, uint8_t aiuProtectionB)
{
    SdciLayout lLayout;
    lLayout.miuProtectionA = uint8_t(aiuProtectionA & 3);
    lLayout.miuProtectionB = uint8_t(aiuProtectionB & 3);
    for (uint32_t liuBytes : aBytes) {
        const uint32_t liuB = std::min(liuBytes, MAX_PART_BYTES);
        const uint32_t liuA = std::min(liuBytes - liuB, MAX_PART_BYTES);
        lLayout.mStreams.push_back({uint16_t(liuA), uint16_t(liuB)});
    }
    return lLayout;
}

std::vector<uint8_t> SdciLayout::Encode() const
{
    std::vector<uint8_t> lBytes;
    lBytes.reserve(1 + 3 * mStreams.size());
    lBytes.push_back(uint8_t(((miuProtectionA & 3) << 2) | (miuProtectionB & 3)));
    for (const Stream& lStream : mStreams) {
        const uint32_t liuA = lStream.miuPartA & 0xFFF;
        const uint32_t liuB = lStream.miuPartB & 0xFFF;
        lBytes.push_back(uint8_t(liuA >> 4));
        lBytes.push_back(uint8_t(((liuA & 15) << 4) | (liuB >> 8)));
        lBytes.push_back(uint8_t(liuB));
    }
    return lBytes;
}

bool SdciLayout::Decode(const uint8_t* apBytes, uint32_t aiuSize, SdciLayout* apLayout)
{
    if (aiuSize == 0 || (aiuSize - 1) % 3 != 0)
        return false;
    apLayout->miuProtectionA = uint8_t((apBytes[0] >> 2) & 3);
    apLayout->miuProtectionB = uint8_t(apBytes[0] & 3);
    apLayout->mStreams.clear();
    for (uint32_t liuAt = 1; liuAt + 3 <= aiuSize; liuAt += 3) {
        const uint8_t* lp = apBytes + liuAt;
        apLayout->mStreams.push_back(
            {uint16_t((lp[0] << 4) | (lp[1] >> 4)), uint16_t(((lp[1] & 15) << 8) | lp[2])});
    }
    return true;
}
