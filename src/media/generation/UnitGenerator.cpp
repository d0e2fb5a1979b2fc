#include "media/generation/UnitGenerator.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/MDIUnit.h"
#include "media/multiplex/SdciLayout.h"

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

// The FAC's CRC-8: polynomial x^8 + x^4 + x^3 + x^2 + 1, register all ones,
// result inverted.
uint8_t Crc8(const uint8_t* apBytes, uint32_t aiuLength)
{
    uint8_t liuRegister = 0xFF;
    for (uint32_t i = 0; i < aiuLength; ++i) {
        liuRegister ^= apBytes[i];
        for (int b = 0; b < 8; ++b) {
            liuRegister = (liuRegister & 0x80) != 0 ? uint8_t((liuRegister << 1) ^ 0x1D) : uint8_t(liuRegister << 1);
        }
    }
    return uint8_t(~liuRegister);
}

constexpr uint32_t kItemHeader = 8;

} // namespace

UnitGenerator::UnitGenerator(const Settings& aSettings) : cSettings(aSettings) {}

uint8_t UnitGenerator::Identity(uint32_t aiuNumber) const
{
    return uint8_t((cSettings.miuFirstIdentity + aiuNumber) % 3);
}

uint32_t UnitGenerator::InfoBytes(uint32_t aiuNumber) const
{
    char lszText[48];
    return static_cast<uint32_t>(std::snprintf(lszText, sizeof lszText, "mdigen unit %u", aiuNumber));
}

uint32_t UnitGenerator::UnitSize(uint32_t aiuNumber) const
{
    uint32_t liuSize = 0;
    liuSize += kItemHeader + 8;                                    // *ptr
    liuSize += kItemHeader + 4;                                    // dlfc
    liuSize += kItemHeader + 9;                                    // fac_
    if (cSettings.mbSdc && Identity(aiuNumber) == 0) {
        liuSize += kItemHeader + SDC_BYTES;                        // sdc_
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

void UnitGenerator::MakeFac(uint32_t aiuNumber, uint8_t* apcFac) const
{
    // Bytes 2 to 7 (service parameters) are the same in every frame of a
    // recording; only the identity changes from frame to frame.
    Pattern lPattern(cSettings.miuSeed, 0, 100);
    apcFac[0] = uint8_t((Identity(aiuNumber) << 5) | ((cSettings.miuSpectrumOccupancy & 15) << 1) |
                        (cSettings.mbShortInterleaving ? 1 : 0));
    apcFac[1] = uint8_t(((cSettings.miuMscMode & 3) << 6) | (cSettings.mbSdc4Qam ? 0x20 : 0) |
                        (lPattern.Next() & 0x1F));
    for (int i = 2; i < 8; ++i) {
        apcFac[i] = lPattern.Next();
    }
    apcFac[8] = Crc8(apcFac, 8);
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
    if (cSettings.mbSdc && Identity(aiuNumber) == 0) {
        std::vector<uint8_t> lSdc(SDC_BYTES);
        Pattern lPattern(cSettings.miuSeed, aiuNumber, 3);
        for (uint8_t& lcByte : lSdc) {
            lcByte = lPattern.Next();
        }
        lbOk = lbOk && lpUnit->SetSDC(SDC_BYTES * 8, lSdc.data()) == SUCCESSFUL;
    }
    // The multiplex description: every stream of the same length, fixed for
    // the recording.
    const std::vector<uint8_t> lSdci =
        SdciLayout::ForStreams(std::vector<uint32_t>(cSettings.miuStreams, cSettings.miuStreamBytes)).Encode();
    lbOk = lbOk && lpUnit->SetSDCI(uint32_t(lSdci.size()) * 8, lSdci.data()) == SUCCESSFUL;
    lbOk = lbOk && lpUnit->SetRobustnessMode(cSettings.miuRobustness) == SUCCESSFUL;
    std::vector<uint8_t> lStream(cSettings.miuStreamBytes);
    for (uint32_t s = 0; s < cSettings.miuStreams && lbOk; ++s) {
        Pattern lPattern(cSettings.miuSeed, aiuNumber, 6 + s);
        for (uint8_t& lcByte : lStream) {
            lcByte = lPattern.Next();
        }
        lbOk = lpUnit->SetStream(s, cSettings.miuStreamBytes * 8, lStream.data()) == SUCCESSFUL;
    }
    if (cSettings.mbTimestamp) {
        // Seconds (40 bits) and milliseconds (10 bits) since the start of the
        // recording, frame by frame.
        uint64_t liuMs = uint64_t(aiuNumber) * 400;
        uint64_t liuSeconds = liuMs / 1000;
        uint64_t liuValue = (liuSeconds << 24) | ((liuMs % 1000) << 14);
        uint8_t lcTist[8];
        WriteBigEndian32(lcTist, uint32_t(liuValue >> 32));
        WriteBigEndian32(lcTist + 4, uint32_t(liuValue));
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
