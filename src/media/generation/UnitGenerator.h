#pragma once

#include "media/multiplex/SdcEntity.h"
#include "media/multiplex/ServiceDescription.h"
#include "media/multiplex/SdciLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MDIUnit;

// Synthetic MDI units for test recordings, a multiplex a DRM receiver takes:
// every mandatory item ("sdci" describing the streams as they are), a FAC
// with the chosen channel parameters, the FAC identity cycling 0, 1, 2 from
// a chosen start and the services taking turns in its service parameters,
// the chosen number of streams of a chosen size (an audio service's stream
// carries audio super-frames of silent frames, a data service's stream
// packets, a stream of no service a pattern from the seed), and optionally
// "sdc_" (on the first frame of each super-frame: the mode's SDC block with
// the multiplex description, labels, audio and application information,
// languages, and the time at each whole minute), "tist" and "info". The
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
        ServiceDescription mServices = ServiceDescription::Default();
        // Type 8 entities at whole minutes of the recording.
        bool mbTimeAndDate = true;
    };

    // Largest unit the receiving side of the framework rebuilds from PFT
    // fragments: an AF packet of at most 10012 bytes, 12 of them AF framing.
    static constexpr uint32_t MAX_UNIT_SIZE = 10000;
    // Largest unit the recording stack takes as a bare AF packet (what a
    // file record holds less the AF framing and the layers' headers).
    static constexpr uint32_t MAX_BARE_UNIT_SIZE = 4938;
    // The recording's clock: its first super-frame starts at 2027-01-01
    // 00:00 UTC (with a first identity above 0, a frame or two before unit 0).
    static constexpr uint32_t START_MJD = 61406;

    explicit UnitGenerator(const Settings& aSettings);

    // Bytes of every unit (the SDC makes first frames longer).
    uint32_t UnitSize(uint32_t aiuNumber) const;
    uint32_t MaxUnitSize() const;
    // What keeps these settings from making a valid multiplex, or empty.
    std::string Problem() const;
    // FAC identity of unit aiuNumber.
    uint8_t Identity(uint32_t aiuNumber) const;
    // Builds unit aiuNumber (dlfc = aiuNumber) with the framework's item
    // writers. Null if a writer refused (it cannot with valid settings).
    std::unique_ptr<MDIUnit> Make(uint32_t aiuNumber) const;
    // The nine FAC bytes of unit aiuNumber; byte 8 is the FAC CRC-8.
    void MakeFac(uint32_t aiuNumber, uint8_t* apcFac) const;
    // The sdc_ item of unit aiuNumber; empty on frames that carry none.
    std::vector<uint8_t> MakeSdc(uint32_t aiuNumber) const;
    // Bytes of the sdc_ item's value (0: the mode has no SDC capacity).
    uint32_t SdcItemBytes() const;
    // SDC blocks that carry every entity once (the AFS index).
    uint32_t SdcCycle() const { return uint32_t(cBlocks.size()); }

private:
    uint32_t InfoBytes(uint32_t aiuNumber) const;
    bool CarriesSdc(uint32_t aiuNumber) const;
    Settings cSettings;
    SdciLayout cLayout;
    std::vector<std::vector<SdcEntity>> cBlocks;
};
