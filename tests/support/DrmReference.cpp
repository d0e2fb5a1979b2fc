#include "support/DrmReference.h"

#include <cstddef>

namespace DrmReference {

uint32_t Crc(const std::vector<uint8_t>& aBytes, unsigned auWidth, uint32_t auTaps)
{
    std::vector<int> lRegister(auWidth, 1);
    for (uint8_t lcByte : aBytes) {
        for (int b = 7; b >= 0; --b) {
            const int liFeedback = lRegister[0] ^ ((lcByte >> b) & 1);
            for (unsigned i = 0; i + 1 < auWidth; ++i) {
                lRegister[i] = lRegister[i + 1] ^ (liFeedback & int((auTaps >> (auWidth - 1 - i)) & 1));
            }
            lRegister[auWidth - 1] = liFeedback & int(auTaps & 1);
        }
    }
    uint32_t luValue = 0;
    for (unsigned i = 0; i < auWidth; ++i) {
        luValue = (luValue << 1) | uint32_t(lRegister[i] ^ 1);
    }
    return luValue;
}

bool FacCrcHolds(const uint8_t* apFac)
{
    // x^8 + x^4 + x^3 + x^2 + 1
    return Crc(std::vector<uint8_t>(apFac, apFac + 8), 8, 0x1D) == apFac[8];
}

bool SdcCrcHolds(const std::vector<uint8_t>& aItem)
{
    if (aItem.size() < 3) {
        return false;
    }
    std::vector<uint8_t> lCovered(aItem.begin(), aItem.end() - 2);
    lCovered[0] &= 0x0F;
    // x^16 + x^12 + x^5 + 1
    const uint32_t luCarried = (uint32_t(aItem[aItem.size() - 2]) << 8) | aItem.back();
    return Crc(lCovered, 16, 0x1021) == luCarried;
}

unsigned SdcDataFieldBytes(unsigned auRobustness, unsigned auOccupancy, bool abFourQam)
{
    // Bytes of the data field: rows robustness modes A to D, columns
    // spectrum occupancy 0 to 5.
    static const unsigned kSixteenQam[4][6] = {
        {37, 43, 85, 97, 184, 207}, {28, 33, 66, 76, 143, 161}, {0, 0, 0, 68, 0, 147}, {0, 0, 0, 33, 0, 78}};
    static const unsigned kFourQam[4][6] = {
        {17, 20, 41, 47, 91, 102}, {13, 15, 32, 37, 70, 79}, {0, 0, 0, 32, 0, 72}, {0, 0, 0, 15, 0, 38}};
    if (auRobustness > 3 || auOccupancy > 5) {
        return 0;
    }
    return abFourQam ? kFourQam[auRobustness][auOccupancy] : kSixteenQam[auRobustness][auOccupancy];
}

std::vector<EntityHeader> SdcEntities(const std::vector<uint8_t>& aItem, bool* apbBad)
{
    *apbBad = false;
    std::vector<EntityHeader> lHeaders;
    if (aItem.size() < 3) {
        *apbBad = true;
        return lHeaders;
    }
    // Entities are whole bytes here: 12 header bits, 4 body bits, then
    // length bytes.
    size_t liAt = 1;
    const size_t liEnd = aItem.size() - 2;
    while (liAt + 2 <= liEnd) {
        const unsigned luLength = aItem[liAt] >> 1;
        const unsigned luType = aItem[liAt + 1] >> 4;
        if (luLength == 0 && aItem[liAt] == 0 && luType == 0) {
            for (size_t i = liAt; i < liEnd; ++i) {
                if (aItem[i] != 0) {
                    *apbBad = true;
                }
            }
            return lHeaders;
        }
        if (liAt + 2 + luLength > liEnd) {
            *apbBad = true;
            return lHeaders;
        }
        lHeaders.push_back({luLength, luType});
        liAt += 2 + luLength;
    }
    return lHeaders;
}

} // namespace DrmReference
