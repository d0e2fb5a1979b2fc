#include "media/analysis/UnitDescription.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/MDIUnit.h"

#include <cstdio>
#include <vector>

namespace {

const char* const kItemNames[MDIUnit::ITEM_COUNT] = {"*ptr", "dlfc", "fac_", "sdc_", "sdci", "robm",
                                                     "str0", "str1", "str2", "str3", "tist", "info"};

void Hash(uint32_t& aiuHash, const uint8_t* apBytes, uint32_t aiuLength)
{
    for (uint32_t i = 0; i < aiuLength; ++i) {
        aiuHash ^= apBytes[i];
        aiuHash *= 16777619u;
    }
}

} // namespace

UnitDescription UnitDescription::FromUnit(MDIUnit& aUnit, bool abHashData)
{
    UnitDescription lDescription;
    Describe(aUnit, abHashData, &lDescription);
    return lDescription;
}

void UnitDescription::Describe(MDIUnit& aUnit, bool abHashData, UnitDescription* apInto)
{
    // A fresh description, with the room its item list and streams already
    // have: a tool that describes every unit allocates nothing per unit.
    std::string lItems = std::move(apInto->mItems);
    std::vector<SdciLayout::Stream> lStreams = std::move(apInto->mSdci.mStreams);
    *apInto = UnitDescription();
    lItems.clear();
    lStreams.clear();
    apInto->mItems = std::move(lItems);
    apInto->mSdci.mStreams = std::move(lStreams);
    UnitDescription& lDescription = *apInto;
    // Room for the item values copied out, kept from unit to unit.
    thread_local std::vector<uint8_t> tBytes;

    // A parsed unit has these items; a missing one would leave its zeros.
    static_cast<void>(aUnit.GetDLFC(&lDescription.miuDlfc));
    static_cast<void>(aUnit.GetFAC(lDescription.mcFac));
    static_cast<void>(aUnit.GetRobustnessMode(&lDescription.miuRobustness));
    lDescription.miuIdentity = Identity(lDescription.mcFac[0]);
    lDescription.miuSize = aUnit.GetSize();
    lDescription.miuDataHash = abHashData ? 2166136261u : 0;
    for (uint32_t i = 0; i < MDIUnit::STREAM_COUNT; ++i) {
        if (!aUnit.cItemPresent[MDIUnit::ITEM_STR0 + i]) {
            continue;
        }
        const TagItem& lRecord = aUnit.cItemRecord[MDIUnit::ITEM_STR0 + i];
        if (tBytes.size() < size_t(lRecord.miuSize) + 1) {
            tBytes.resize(size_t(lRecord.miuSize) + 1);
        }
        const uint32_t liuRoom = lRecord.miuSize + 1;
        uint32_t liuBits = 0;
        static_cast<void>(aUnit.GetStream(i, &liuBits, tBytes.data(), liuRoom));
        uint32_t liuLength = BitsToBytes(liuBits);
        if (liuLength > liuRoom) {
            liuLength = liuRoom;
        }
        lDescription.miStreamBytes[i] = static_cast<int32_t>(liuLength);
        if (!abHashData) {
            continue;
        }
        uint8_t lcHeader[5] = {uint8_t(i)};
        WriteBigEndian32(lcHeader + 1, liuBits);
        Hash(lDescription.miuDataHash, lcHeader, sizeof lcHeader);
        Hash(lDescription.miuDataHash, tBytes.data(), liuLength);
    }
    if (aUnit.cItemPresent[MDIUnit::ITEM_SDCI]) {
        const TagItem& lRecord = aUnit.cItemRecord[MDIUnit::ITEM_SDCI];
        // As for a stream: bytes GetSDCI does not fill read as zeros.
        tBytes.assign(size_t(lRecord.miuSize) + 1, 0);
        uint32_t liuBits = 0;
        static_cast<void>(aUnit.GetSDCI(&liuBits, tBytes.data(), lRecord.miuSize + 1));
        lDescription.miuSdciBytes = lRecord.miuSize;
        lDescription.mbSdciValid = SdciLayout::Decode(tBytes.data(), lRecord.miuSize, &lDescription.mSdci);
    }
    if (aUnit.cItemPresent[MDIUnit::ITEM_SDC]) {
        lDescription.miSdcBytes = static_cast<int32_t>(aUnit.cItemRecord[MDIUnit::ITEM_SDC].miuSize);
    }
    uint8_t lcTist[MDIUnit::TIMESTAMP_SIZE];
    if (aUnit.GetTimestamp(lcTist) == SUCCESSFUL) {
        lDescription.mbTist = true;
        lDescription.mbTistRead = MdiTimestamp::Read(lcTist, &lDescription.mTist);
    }
    for (uint32_t i = 0; i < MDIUnit::ITEM_COUNT; ++i) {
        if (aUnit.cItemPresent[i]) {
            if (!lDescription.mItems.empty()) {
                lDescription.mItems += ',';
            }
            lDescription.mItems += kItemNames[i];
        }
    }
}

std::string UnitDescription::Line() const
{
    char lszText[160];
    std::snprintf(lszText, sizeof lszText, "dlfc=%u fac=%u size=%u str=", static_cast<unsigned>(miuDlfc),
                  static_cast<unsigned>(miuIdentity), static_cast<unsigned>(miuSize));
    std::string lLine = lszText;
    bool lbFirst = true;
    for (int32_t liBytes : miStreamBytes) {
        if (liBytes < 0) {
            continue;
        }
        if (!lbFirst) {
            lLine += ',';
        }
        lLine += std::to_string(liBytes);
        lbFirst = false;
    }
    lLine += " sdci=";
    if (!mbSdciValid) {
        lLine += '?';
    }
    for (size_t i = 0; mbSdciValid && i < mSdci.mStreams.size(); ++i) {
        if (i > 0) {
            lLine += ',';
        }
        lLine += std::to_string(mSdci.mStreams[i].miuPartA) + "+" + std::to_string(mSdci.mStreams[i].miuPartB);
    }
    std::snprintf(lszText, sizeof lszText, " data=%08x items=", static_cast<unsigned>(miuDataHash));
    lLine += lszText;
    lLine += mItems;
    if (mbTist) {
        lLine += " tist=" + (mbTistRead ? mTist.Text() : std::string("?"));
    }
    return lLine;
}

std::string UnitDescription::SdciMismatch() const
{
    if (!mbSdciValid) {
        return "the sdci item of " + std::to_string(miuSdciBytes) +
               " bytes is no stream description (1 byte, then 3 per stream)";
    }
    bool lbAgree = true;
    std::string lStreams;
    for (uint32_t i = 0; i < MDIUnit::STREAM_COUNT; ++i) {
        const bool lbDescribed = i < mSdci.mStreams.size();
        if (miStreamBytes[i] >= 0) {
            lStreams += (lStreams.empty() ? "" : ",") + std::to_string(miStreamBytes[i]);
        }
        if (lbDescribed != (miStreamBytes[i] >= 0) ||
            (lbDescribed && mSdci.mStreams[i].Bytes() != uint32_t(miStreamBytes[i]))) {
            lbAgree = false;
        }
    }
    // More streams described than a unit can hold.
    if (mSdci.mStreams.size() > MDIUnit::STREAM_COUNT) {
        lbAgree = false;
    }
    if (lbAgree) {
        return std::string();
    }
    std::string lDescribed;
    for (const SdciLayout::Stream& lStream : mSdci.mStreams) {
        lDescribed += (lDescribed.empty() ? "" : ",") + std::to_string(lStream.Bytes());
    }
    return "the sdci item gives streams of " + (lDescribed.empty() ? std::string("none") : lDescribed) +
           " bytes, the stream items hold " + (lStreams.empty() ? std::string("none") : lStreams);
}

std::string UnitDescription::ModeText() const
{
    std::string lText = RobustnessMode(miuRobustness);
    lText += ", ";
    lText += SpectrumOccupancy(mcFac[0]);
    lText += ", SDC ";
    lText += SdcMode(mcFac[1]);
    lText += ", MSC ";
    lText += MscMode(mcFac[1]);
    lText += ", interleaving ";
    lText += Interleaving(mcFac[0]);
    return lText;
}

const char* UnitDescription::SpectrumOccupancy(uint8_t aiuFac0)
{
    static const char* const kNames[] = {"4.5KHz", "5KHz", "9KHz", "10KHz", "18KHz"};
    uint8_t liuValue = uint8_t((aiuFac0 >> 1) & 15);
    return liuValue < 5 ? kNames[liuValue] : "20KHz";
}

const char* UnitDescription::RobustnessMode(uint8_t aiuMode)
{
    static const char* const kNames[] = {"A", "B", "C"};
    return aiuMode < 3 ? kNames[aiuMode] : "D";
}

const char* UnitDescription::SdcMode(uint8_t aiuFac1)
{
    return (aiuFac1 & 0x20) != 0 ? "4QAM" : "16QAM";
}

const char* UnitDescription::MscMode(uint8_t aiuFac1)
{
    static const char* const kNames[] = {"64QAM (standard)", "Hierarchic on I", "Hierarchic on I and Q",
                                         "16QAM (standard)"};
    return kNames[(aiuFac1 >> 6) & 3];
}

const char* UnitDescription::Interleaving(uint8_t aiuFac0)
{
    return (aiuFac0 & 1) != 0 ? "Short (400ms)" : "Long (2s)";
}
