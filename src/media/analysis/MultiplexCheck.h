#pragma once

#include "media/cli/JsonText.h"
#include "media/multiplex/SdcEntity.h"
#include "media/multiplex/SdciLayout.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MDIUnit;
class UnitDescription;

// What the tools find inside the DRM multiplex of a stream of units: the
// FAC (CRC-8, services field, each service's parameters), the SDC (length
// against the mode's capacity, CRC-16, its entities), the audio
// super-frames and data packets of the services' streams (their CRCs), and
// where the FAC, the SDC and the sdci item disagree. Nothing here refuses a
// unit: a recording of random FAC and SDC bytes is read and counted.
class MultiplexCheck {
public:
    struct Service {
        bool mbFac = false;       // seen in the FAC
        uint32_t miuId = 0;
        bool mbData = false;
        uint8_t miuFacLanguage = 0;
        bool mbSdcKind = false;   // audio or application information seen
        bool mbSdcData = false;
        int miStream = -1;
        std::string mLabel;
        bool mbLabel = false;
        std::string mLanguage;
        std::string mCountry;
    };

    // Checks one parsed unit; answers the lines to show for it: what
    // changed in FAC and SDC, and warnings.
    std::vector<std::string> AddUnit(MDIUnit& aUnit, const UnitDescription& aDescription);

    uint64_t Units() const { return ciuUnits; }
    uint64_t FacCrcFailures() const { return ciuFacCrcFailures; }
    uint64_t SdcBlocks() const { return ciuSdcBlocks; }
    uint64_t SdcCrcFailures() const { return ciuSdcCrcFailures; }
    uint64_t SdcLengthMismatches() const { return ciuSdcLengthMismatches; }
    uint64_t AudioFrames() const { return ciuAudioFrames; }
    uint64_t AudioCrcFailures() const { return ciuAudioCrcFailures; }
    uint64_t AudioHeaderFailures() const { return ciuAudioHeaderFailures; }
    // Frames with spectral data, whose CRC coverage takes an AAC decoder.
    uint64_t AudioUnchecked() const { return ciuAudioUnchecked; }
    uint64_t Packets() const { return ciuPackets; }
    uint64_t PacketCrcFailures() const { return ciuPacketCrcFailures; }
    const std::map<uint8_t, Service>& Services() const { return cServices; }
    // Each disagreement once, in the order found.
    const std::vector<std::string>& Warnings() const { return cWarnings; }

    // Summary lines ("  FAC CRC failures:  0\n", ...), empty before a unit.
    std::string Text() const;
    // A JSON object of the same, and its text.
    JsonText::Document JsonDocument() const;
    std::string Json() const;

private:
    void Warn(const std::string& aWarning, std::vector<std::string>& aLines);
    void CheckAgreement(const UnitDescription& aDescription, std::vector<std::string>& aLines);
    void CheckStreams(MDIUnit& aUnit, const UnitDescription& aDescription, std::vector<std::string>& aLines);

    uint64_t ciuUnits = 0;
    uint64_t ciuFacCrcFailures = 0;
    uint64_t ciuSdcBlocks = 0;
    uint64_t ciuSdcCrcFailures = 0;
    uint64_t ciuSdcLengthMismatches = 0;
    uint64_t ciuAudioFrames = 0;
    uint64_t ciuAudioCrcFailures = 0;
    uint64_t ciuAudioHeaderFailures = 0;
    uint64_t ciuAudioUnchecked = 0;
    uint64_t ciuPackets = 0;
    uint64_t ciuPacketCrcFailures = 0;
    uint8_t ciuServicesField = 0xFF;
    bool cbMultiplex = false;
    SdciLayout cMultiplex;
    std::map<uint8_t, Service> cServices;
    // Per stream: the SDC's audio information or packet length.
    std::map<uint8_t, SdcEntity> cAudioStreams;
    std::map<uint8_t, uint8_t> cPacketStreams;
    // The last text shown per FAC service and per SDC entity, to show
    // changes only.
    std::map<std::string, std::string> cShown;
    std::vector<std::string> cWarnings;
};
