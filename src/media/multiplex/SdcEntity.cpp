#include "media/multiplex/SdcEntity.h"

#include "media/multiplex/BitReader.h"
#include "media/multiplex/BitWriter.h"

#include <cstdio>

namespace {

// Body bits after the header for a body length field of aiuLength.
uint32_t BodyBits(uint32_t aiuLength)
{
    return 4 + 8 * aiuLength;
}

const char* SamplingRateText(uint8_t aiuCode)
{
    static const char* const kNames[] = {"8kHz", "12kHz", "16kHz", "24kHz", "32kHz", "48kHz", "rfu6", "rfu7"};
    return kNames[aiuCode & 7];
}

// The civil date of a modified Julian day (day 40587 is 1970-01-01).
void Date(uint32_t aiuMjd, int* apiYear, unsigned* apuMonth, unsigned* apuDay)
{
    const long llDays = long(aiuMjd) - 40587 + 719468;
    const long llEra = (llDays >= 0 ? llDays : llDays - 146096) / 146097;
    const unsigned luDayOfEra = unsigned(llDays - llEra * 146097);
    const unsigned luYearOfEra = (luDayOfEra - luDayOfEra / 1460 + luDayOfEra / 36524 - luDayOfEra / 146096) / 365;
    const unsigned luDayOfYear = luDayOfEra - (365 * luYearOfEra + luYearOfEra / 4 - luYearOfEra / 100);
    const unsigned luMonthIndex = (5 * luDayOfYear + 2) / 153;
    *apuDay = luDayOfYear - (153 * luMonthIndex + 2) / 5 + 1;
    *apuMonth = luMonthIndex < 10 ? luMonthIndex + 3 : luMonthIndex - 9;
    *apiYear = int(long(luYearOfEra) + llEra * 400 + (*apuMonth <= 2 ? 1 : 0));
}

} // namespace

SdcEntity SdcEntity::Multiplex(const SdciLayout& aLayout)
{
    SdcEntity lEntity;
    lEntity.miuType = MULTIPLEX;
    lEntity.mMultiplex = aLayout;
    return lEntity;
}

SdcEntity SdcEntity::Label(uint8_t aiuShortId, const std::string& aLabel)
{
    SdcEntity lEntity;
    lEntity.miuType = LABEL;
    lEntity.miuShortId = aiuShortId;
    lEntity.mLabel = aLabel.substr(0, MAX_LABEL_BYTES);
    return lEntity;
}

SdcEntity SdcEntity::Application(uint8_t aiuShortId, uint8_t aiuStreamId, uint8_t aiuPacketLength)
{
    SdcEntity lEntity;
    lEntity.miuType = APPLICATION;
    lEntity.miuShortId = aiuShortId;
    lEntity.miuStreamId = aiuStreamId;
    lEntity.miuPacketLength = aiuPacketLength;
    return lEntity;
}

SdcEntity SdcEntity::TimeAndDate(uint32_t aiuMjd, uint8_t aiuHours, uint8_t aiuMinutes)
{
    SdcEntity lEntity;
    lEntity.miuType = TIME_AND_DATE;
    lEntity.miuMjd = aiuMjd;
    lEntity.miuHours = aiuHours;
    lEntity.miuMinutes = aiuMinutes;
    return lEntity;
}

SdcEntity SdcEntity::Audio(uint8_t aiuShortId, uint8_t aiuStreamId, uint8_t aiuSamplingRate)
{
    SdcEntity lEntity;
    lEntity.miuType = AUDIO;
    lEntity.miuShortId = aiuShortId;
    lEntity.miuStreamId = aiuStreamId;
    lEntity.miuSamplingRate = aiuSamplingRate;
    return lEntity;
}

SdcEntity SdcEntity::LanguageAndCountry(uint8_t aiuShortId, const std::string& aLanguage, const std::string& aCountry)
{
    SdcEntity lEntity;
    lEntity.miuType = LANGUAGE_AND_COUNTRY;
    lEntity.miuShortId = aiuShortId;
    lEntity.mLanguage = aLanguage;
    lEntity.mCountry = aCountry;
    return lEntity;
}

std::vector<uint8_t> SdcEntity::Encode() const
{
    BitWriter lBody;
    uint32_t liuLength = 0;
    switch (miuType) {
    case MULTIPLEX:
        liuLength = uint32_t(3 * mMultiplex.mStreams.size());
        lBody.Put(mMultiplex.miuProtectionA, 2);
        lBody.Put(mMultiplex.miuProtectionB, 2);
        for (const SdciLayout::Stream& lStream : mMultiplex.mStreams) {
            lBody.Put(lStream.miuPartA, 12);
            lBody.Put(lStream.miuPartB, 12);
        }
        break;
    case LABEL:
        liuLength = uint32_t(mLabel.size());
        lBody.Put(miuShortId, 2);
        lBody.Put(0, 2);
        for (char lc : mLabel) {
            lBody.Put(uint8_t(lc), 8);
        }
        break;
    case APPLICATION:
        lBody.Put(miuShortId, 2);
        lBody.Put(miuStreamId, 2);
        lBody.Put(mbPacketMode ? 1 : 0, 1);
        if (mbPacketMode) {
            lBody.Put(mbDataUnits ? 1 : 0, 1);
            lBody.Put(miuPacketId, 2);
            lBody.Put(mbEnhancement ? 1 : 0, 1);
            lBody.Put(miuDomain, 3);
            lBody.Put(miuPacketLength, 8);
        } else {
            lBody.Put(0, 3);
            lBody.Put(mbEnhancement ? 1 : 0, 1);
            lBody.Put(miuDomain, 3);
        }
        for (uint8_t lcByte : mApplicationData) {
            lBody.Put(lcByte, 8);
        }
        liuLength = (lBody.Bits() - 4) / 8;
        break;
    case TIME_AND_DATE:
        lBody.Put(miuMjd, 17);
        lBody.Put(miuHours, 5);
        lBody.Put(miuMinutes, 6);
        if (mbOffset) {
            lBody.Put(0, 2);
            lBody.Put(mbOffsetNegative ? 1 : 0, 1);
            lBody.Put(miuOffsetHalfHours, 5);
        }
        liuLength = mbOffset ? 4 : 3;
        break;
    case AUDIO:
        lBody.Put(miuShortId, 2);
        lBody.Put(miuStreamId, 2);
        lBody.Put(miuCoding, 2);
        lBody.Put(mbSbr ? 1 : 0, 1);
        lBody.Put(miuAudioMode, 2);
        lBody.Put(miuSamplingRate, 3);
        lBody.Put(mbText ? 1 : 0, 1);
        lBody.Put(mbAudioEnhancement ? 1 : 0, 1);
        lBody.Put(miuCoderField, 5);
        lBody.Put(mbRfa ? 1 : 0, 1);
        liuLength = 2;
        break;
    case LANGUAGE_AND_COUNTRY:
        lBody.Put(miuShortId, 2);
        lBody.Put(0, 2);
        for (uint32_t i = 0; i < 3; ++i) {
            lBody.Put(i < mLanguage.size() ? uint8_t(mLanguage[i]) : uint8_t(' '), 8);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            lBody.Put(i < mCountry.size() ? uint8_t(mCountry[i]) : uint8_t(' '), 8);
        }
        liuLength = 5;
        break;
    default:
        liuLength = miuRawLength;
        for (uint32_t i = 0; i < BodyBits(liuLength); ++i) {
            const uint32_t liuByte = i / 8;
            const uint32_t liuBit = liuByte < mRaw.size() ? (mRaw[liuByte] >> (7 - i % 8)) & 1 : 0;
            lBody.Put(liuBit, 1);
        }
        break;
    }
    BitWriter lEntity;
    lEntity.Put(liuLength & 0x7F, 7);
    lEntity.Put(mbVersion ? 1 : 0, 1);
    lEntity.Put(miuType & 15, 4);
    BitReader lCopy(lBody.Bytes().data(), uint32_t(lBody.Bytes().size()));
    for (uint32_t i = 0; i < BodyBits(liuLength); ++i) {
        lEntity.Put(lCopy.Get(1), 1);
    }
    return lEntity.Bytes();
}

bool SdcEntity::Decode(BitReader& aBits, SdcEntity* apEntity, bool* apbTruncated)
{
    *apbTruncated = false;
    if (aBits.Remaining() < 16) {
        return false;
    }
    const uint32_t liuLength = aBits.Get(7);
    const bool lbVersion = aBits.Get(1) != 0;
    const uint8_t liuType = uint8_t(aBits.Get(4));
    if (liuLength == 0 && !lbVersion && liuType == 0) {
        return false; // padding
    }
    if (aBits.Remaining() < BodyBits(liuLength)) {
        *apbTruncated = true;
        return false;
    }
    SdcEntity lEntity;
    lEntity.miuType = liuType;
    lEntity.mbVersion = lbVersion;
    const uint32_t liuEnd = aBits.Position() + BodyBits(liuLength);
    switch (liuType) {
    case MULTIPLEX:
        lEntity.mMultiplex.miuProtectionA = uint8_t(aBits.Get(2));
        lEntity.mMultiplex.miuProtectionB = uint8_t(aBits.Get(2));
        for (uint32_t i = 0; i + 3 <= liuLength; i += 3) {
            const uint16_t liuA = uint16_t(aBits.Get(12));
            const uint16_t liuB = uint16_t(aBits.Get(12));
            lEntity.mMultiplex.mStreams.push_back({liuA, liuB});
        }
        break;
    case LABEL:
        lEntity.miuShortId = uint8_t(aBits.Get(2));
        aBits.Get(2);
        for (uint32_t i = 0; i < liuLength; ++i) {
            lEntity.mLabel += char(aBits.Get(8));
        }
        break;
    case APPLICATION:
        lEntity.miuShortId = uint8_t(aBits.Get(2));
        lEntity.miuStreamId = uint8_t(aBits.Get(2));
        if (liuLength >= 1) {
            lEntity.mbPacketMode = aBits.Get(1) != 0;
            if (lEntity.mbPacketMode) {
                lEntity.mbDataUnits = aBits.Get(1) != 0;
                lEntity.miuPacketId = uint8_t(aBits.Get(2));
            } else {
                aBits.Get(3);
            }
            lEntity.mbEnhancement = aBits.Get(1) != 0;
            lEntity.miuDomain = uint8_t(aBits.Get(3));
            if (lEntity.mbPacketMode && liuLength >= 2) {
                lEntity.miuPacketLength = uint8_t(aBits.Get(8));
            }
            while (aBits.Position() + 8 <= liuEnd) {
                lEntity.mApplicationData.push_back(uint8_t(aBits.Get(8)));
            }
        }
        break;
    case TIME_AND_DATE:
        lEntity.miuMjd = aBits.Get(17);
        lEntity.miuHours = uint8_t(aBits.Get(5));
        lEntity.miuMinutes = uint8_t(aBits.Get(6));
        if (liuLength >= 4) {
            lEntity.mbOffset = true;
            aBits.Get(2);
            lEntity.mbOffsetNegative = aBits.Get(1) != 0;
            lEntity.miuOffsetHalfHours = uint8_t(aBits.Get(5));
        }
        break;
    case AUDIO:
        lEntity.miuShortId = uint8_t(aBits.Get(2));
        lEntity.miuStreamId = uint8_t(aBits.Get(2));
        lEntity.miuCoding = uint8_t(aBits.Get(2));
        lEntity.mbSbr = aBits.Get(1) != 0;
        lEntity.miuAudioMode = uint8_t(aBits.Get(2));
        lEntity.miuSamplingRate = uint8_t(aBits.Get(3));
        lEntity.mbText = aBits.Get(1) != 0;
        lEntity.mbAudioEnhancement = aBits.Get(1) != 0;
        lEntity.miuCoderField = uint8_t(aBits.Get(5));
        lEntity.mbRfa = aBits.Get(1) != 0;
        break;
    case LANGUAGE_AND_COUNTRY:
        lEntity.miuShortId = uint8_t(aBits.Get(2));
        aBits.Get(2);
        for (uint32_t i = 0; i < 3; ++i) {
            lEntity.mLanguage += char(aBits.Get(8));
        }
        for (uint32_t i = 0; i < 2; ++i) {
            lEntity.mCountry += char(aBits.Get(8));
        }
        break;
    default:
        lEntity.miuRawLength = uint8_t(liuLength);
        break;
    }
    // Whatever the layout of the type, the header's length says where the
    // next entity starts; the raw body keeps every bit of it.
    if (aBits.Position() > liuEnd) {
        *apbTruncated = true;
        return false;
    }
    if (liuType != MULTIPLEX && liuType != LABEL && liuType != APPLICATION && liuType != TIME_AND_DATE &&
        liuType != AUDIO && liuType != LANGUAGE_AND_COUNTRY) {
        uint32_t liuBit = 0;
        while (aBits.Position() < liuEnd) {
            if (liuBit % 8 == 0) {
                lEntity.mRaw.push_back(0);
            }
            if (aBits.Get(1) != 0) {
                lEntity.mRaw.back() = uint8_t(lEntity.mRaw.back() | (0x80 >> (liuBit % 8)));
            }
            ++liuBit;
        }
    }
    while (aBits.Position() < liuEnd) {
        aBits.Get(1);
    }
    *apEntity = lEntity;
    return true;
}

std::string SdcEntity::Text() const
{
    char lszText[96];
    switch (miuType) {
    case MULTIPLEX: {
        std::string lText = "multiplex";
        for (const SdciLayout::Stream& lStream : mMultiplex.mStreams) {
            lText += " " + std::to_string(lStream.miuPartA) + "+" + std::to_string(lStream.miuPartB);
        }
        return lText;
    }
    case LABEL:
        return "label " + std::to_string(miuShortId) + " '" + mLabel + "'";
    case APPLICATION:
        std::snprintf(lszText, sizeof lszText, "application %u stream %u %s packet length %u",
                      unsigned(miuShortId), unsigned(miuStreamId), mbPacketMode ? "packet mode" : "synchronous",
                      unsigned(miuPacketLength));
        return lszText;
    case TIME_AND_DATE: {
        int liYear = 0;
        unsigned luMonth = 0;
        unsigned luDay = 0;
        Date(miuMjd, &liYear, &luMonth, &luDay);
        std::snprintf(lszText, sizeof lszText, "time %04d-%02u-%02u %02u:%02u UTC", liYear, luMonth, luDay,
                      unsigned(miuHours), unsigned(miuMinutes));
        std::string lText = lszText;
        if (mbOffset) {
            std::snprintf(lszText, sizeof lszText, ", local %c%u.%u h", mbOffsetNegative ? '-' : '+',
                          unsigned(miuOffsetHalfHours / 2), unsigned(miuOffsetHalfHours % 2 * 5));
            lText += lszText;
        }
        return lText;
    }
    case AUDIO:
        std::snprintf(lszText, sizeof lszText, "audio %u stream %u %s %s %s", unsigned(miuShortId),
                      unsigned(miuStreamId), miuCoding == 0 ? "AAC" : "coding" , SamplingRateText(miuSamplingRate),
                      miuAudioMode == 0 ? "mono" : "stereo");
        return lszText;
    case LANGUAGE_AND_COUNTRY:
        return "language " + std::to_string(miuShortId) + " " + mLanguage + " " + mCountry;
    default:
        return "type " + std::to_string(miuType) + " (" + std::to_string(miuRawLength) + " bytes)";
    }
}
