#pragma once

#include "media/multiplex/SdciLayout.h"

#include <cstdint>
#include <string>
#include <vector>

class BitReader;

// One data entity of the SDC: a 12-bit header (body length in bytes after
// the body's first 4 bits, version flag, type) and a body laid out by type.
// The types built and read field by field: 0 multiplex description, 1
// label, 5 application information, 8 time and date, 9 audio information,
// 12 language and country; any other is kept as its raw body.
class SdcEntity {
public:
    enum Type : uint8_t {
        MULTIPLEX = 0,
        LABEL = 1,
        APPLICATION = 5,
        TIME_AND_DATE = 8,
        AUDIO = 9,
        LANGUAGE_AND_COUNTRY = 12,
    };
    static constexpr uint32_t MAX_LABEL_BYTES = 16;

    uint8_t miuType = MULTIPLEX;
    bool mbVersion = false;
    // Type 0: protection levels and the parts of each stream (with a
    // hierarchical MSC, stream 0's part A field holds the hierarchical
    // protection level in its top 2 bits, part B its length).
    SdciLayout mMultiplex;
    // Types 1, 5, 9, 12.
    uint8_t miuShortId = 0;
    // Types 5, 9.
    uint8_t miuStreamId = 0;
    // Type 1.
    std::string mLabel;
    // Type 5.
    bool mbPacketMode = true;
    bool mbDataUnits = false;
    uint8_t miuPacketId = 0;
    bool mbEnhancement = false;
    uint8_t miuDomain = 0;            // 3 bits: 0 DRM, 1 DAB
    uint8_t miuPacketLength = 0;      // data field bytes of each packet
    std::vector<uint8_t> mApplicationData;
    // Type 8.
    uint32_t miuMjd = 0;              // 17 bits
    uint8_t miuHours = 0;
    uint8_t miuMinutes = 0;
    bool mbOffset = false;
    bool mbOffsetNegative = false;
    uint8_t miuOffsetHalfHours = 0;   // 5 bits
    // Type 9.
    uint8_t miuCoding = 0;            // 0 AAC
    bool mbSbr = false;
    uint8_t miuAudioMode = 0;         // 0 mono
    uint8_t miuSamplingRate = 1;      // 3 bits: 1 12 kHz, 3 24 kHz
    bool mbText = false;
    bool mbAudioEnhancement = false;
    uint8_t miuCoderField = 0;        // 5 bits
    bool mbRfa = false;
    // Type 12.
    std::string mLanguage;            // 3 letters
    std::string mCountry;             // 2 letters
    // Other types: the body bits after the header as bytes.
    std::vector<uint8_t> mRaw;
    uint8_t miuRawLength = 0;

    static SdcEntity Multiplex(const SdciLayout& aLayout);
    static SdcEntity Label(uint8_t aiuShortId, const std::string& aLabel);
    static SdcEntity Application(uint8_t aiuShortId, uint8_t aiuStreamId, uint8_t aiuPacketLength);
    static SdcEntity TimeAndDate(uint32_t aiuMjd, uint8_t aiuHours, uint8_t aiuMinutes);
    static SdcEntity Audio(uint8_t aiuShortId, uint8_t aiuStreamId, uint8_t aiuSamplingRate);
    static SdcEntity LanguageAndCountry(uint8_t aiuShortId, const std::string& aLanguage, const std::string& aCountry);

    // The entity's bytes, header first (always whole bytes).
    std::vector<uint8_t> Encode() const;
    // Reads one entity; false at the zero padding after the last one or
    // when the body runs past the data field (apbTruncated set).
    static bool Decode(BitReader& aBits, SdcEntity* apEntity, bool* apbTruncated);

    // "label 0 'MDIGEN TEST'", "audio 0 stream 0 AAC 12kHz mono", ...
    std::string Text() const;
};
