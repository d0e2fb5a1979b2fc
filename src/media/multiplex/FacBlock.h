#pragma once

#include <cstdint>
#include <string>

// The nine bytes of a DRM FAC block: channel parameters (20 bits), the
// parameters of one service (44 bits) and the CRC-8 over both.
class FacBlock {
public:
    static constexpr uint32_t SIZE = 9;

    // Channel parameters.
    uint8_t miuIdentity = 0;          // 0..3 (0 and 3: first frame of a super-frame)
    uint8_t miuSpectrumOccupancy = 3; // 4 bits as the player reads them (RM flag and 3 bits)
    bool mbShortInterleaving = false;
    uint8_t miuMscMode = 0;           // 0..3
    bool mbSdc4Qam = false;
    uint8_t miuServices = 4;          // the 4-bit services field (4: one audio service)
    uint8_t miuReconfiguration = 0;   // 0..7
    bool mbToggle = false;
    bool mbRfu = false;
    bool mbEnhancement = false;
    // Service parameters.
    uint32_t miuServiceId = 0;        // 24 bits
    uint8_t miuShortId = 0;           // 0..3
    bool mbAudioCa = false;
    uint8_t miuLanguage = 0;          // 4 bits
    bool mbData = false;              // audio/data flag
    uint8_t miuDescriptor = 0;        // 5 bits: programme type or application identifier
    bool mbDataCa = false;
    uint8_t miuRfa = 0;               // 6 bits

    void Encode(uint8_t* apcBytes) const;
    // Reads every field; the CRC is checked, not required.
    static FacBlock Decode(const uint8_t* apcBytes);
    static bool CrcValid(const uint8_t* apcBytes);

    // The services field for this many audio and data services (1 to 4 in
    // all); 0xFF when no value stands for them.
    static uint8_t ServicesField(uint32_t aiuAudio, uint32_t aiuData);
    // The counts a services field gives; false for the reserved values.
    static bool ServiceCounts(uint8_t aiuField, uint32_t* apiuAudio, uint32_t* apiuData);
    // "1 audio + 1 data", or "reserved (11)".
    static std::string ServicesText(uint8_t aiuField);
    // The language a FAC language code names ("English"; 0 "no language").
    static const char* LanguageName(uint8_t aiuCode);
};
