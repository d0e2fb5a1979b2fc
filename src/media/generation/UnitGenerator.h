#pragma once

#include <cstdint>
#include <memory>

class MDIUnit;

// Synthetic MDI units for test recordings: every mandatory item (the
// "sdci" item describing the streams as they are), the FAC channel
// parameters chosen, the FAC identity cycling 0, 1, 2 from a chosen
// start, a chosen number of streams of a chosen size, and optionally
// "sdc_" (on the first frame of each super-frame), "tist" and "info". The
// content depends only on the settings and the unit's number.
class UnitGenerator {
public:
    struct Settings {
        uint8_t miuSpectrumOccupancy = 3; // 0..5 (4.5 to 20 kHz)
        uint8_t miuRobustness = 1;        // 0..3 for A..D
        bool mbSdc4Qam = false;
        uint8_t miuMscMode = 0;           // 0..3
        bool mbShortInterleaving = false;
        uint8_t miuFirstIdentity = 0;     // 0..2
        uint32_t miuStreams = 2;          // 1..4
        uint32_t miuStreamBytes = 1200;   // 1..SdciLayout::MAX_STREAM_BYTES
        bool mbSdc = false;
        bool mbTimestamp = false;
        bool mbInfo = false;
        uint32_t miuSeed = 1;
    };

    // Largest unit the receiving side of the framework rebuilds: an AF
    // packet of at most 10012 bytes, 12 of them AF framing.
    static constexpr uint32_t MAX_UNIT_SIZE = 10000;
    static constexpr uint32_t SDC_BYTES = 113;

    explicit UnitGenerator(const Settings& aSettings);

    // Bytes of every unit (the SDC makes first frames longer).
    uint32_t UnitSize(uint32_t aiuNumber) const;
    uint32_t MaxUnitSize() const;
    // FAC identity of unit aiuNumber.
    uint8_t Identity(uint32_t aiuNumber) const;
    // Builds unit aiuNumber (dlfc = aiuNumber) with the framework's item
    // writers. Null if a writer refused (it cannot with valid settings).
    std::unique_ptr<MDIUnit> Make(uint32_t aiuNumber) const;
    // The nine FAC bytes of unit aiuNumber; byte 8 is the FAC CRC-8.
    void MakeFac(uint32_t aiuNumber, uint8_t* apcFac) const;

private:
    uint32_t InfoBytes(uint32_t aiuNumber) const;
    Settings cSettings;
};
