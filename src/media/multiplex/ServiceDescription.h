#pragma once

#include "media/multiplex/FacBlock.h"
#include "media/multiplex/SdcEntity.h"

#include <cstdint>
#include <string>
#include <vector>

// The services of a multiplex as the FAC and the SDC describe them: each
// an audio or a data service on one stream, with its label, 24-bit
// service ID and language; its short ID is its place in the list. Builds
// the FAC's service parameters frame by frame and the SDC's entities, and
// spreads those over as many SDC blocks as the mode's capacity needs.
class ServiceDescription {
public:
    struct Service {
        bool mbData = false;
        uint8_t miuStream = 0;
        std::string mLabel;
        uint32_t miuId = 0;
        uint8_t miuFacLanguage = 5; // the FAC's code: 5 English
        std::string mLanguage = "eng";
        std::string mCountry = "gb";
    };
    static constexpr uint32_t MAX_SERVICES = 4;
    static constexpr const char* DEFAULT_LABEL = "MDIGEN TEST";
    static constexpr uint32_t DEFAULT_ID = 0xD00001;

    std::vector<Service> mServices;
    // Whether the SDC carries language and country (type 12) entities.
    bool mbLanguage = true;

    // One audio service on stream 0, labelled for a receiver's display.
    static ServiceDescription Default();

    // The FAC's services field for these services.
    uint8_t ServicesField() const;
    // The service parameters of frame aiuFrame: the services take turns.
    void FillFac(uint32_t aiuFrame, FacBlock* apFac) const;
    // The service on stream aiuStream, or -1.
    int ServiceOnStream(uint32_t aiuStream) const;

    // The SDC's audio sampling rate code for an audio stream this long:
    // 24 kHz where the stream has room for it, else 12 kHz.
    static uint8_t SamplingRate(uint32_t aiuStreamBytes);
    // Entities after the multiplex description: the labels, then the audio
    // or application information of each service, then their languages.
    std::vector<SdcEntity> ServiceEntities(const std::vector<uint32_t>& aStreamBytes) const;
    // The SDC blocks that carry aMultiplex and aOthers once: each block
    // starts with the multiplex description and takes what still fits, in
    // order. Empty when an entity exceeds the capacity.
    static std::vector<std::vector<SdcEntity>> Blocks(const SdcEntity& aMultiplex,
                                                      const std::vector<SdcEntity>& aOthers,
                                                      uint32_t aiuCapacity);
};
