#pragma once

#include "media/multiplex/SdcEntity.h"

#include <cstdint>
#include <vector>

// The "sdc_" item of an MDI unit: 4 rfu bits and the SDC block's AFS index
// in the first byte, the data field (entities, then zeros), and the CRC-16
// over the AFS index (as a byte with 4 zero bits above it) and the data
// field.
class SdcBlock {
public:
    // The item for these entities; empty when they exceed aiuDataFieldBytes.
    static std::vector<uint8_t> Build(uint8_t aiuAfsIndex, uint32_t aiuDataFieldBytes,
                                      const std::vector<SdcEntity>& aEntities);
    static uint32_t Bytes(const std::vector<SdcEntity>& aEntities);

    struct Parsed {
        bool mbValid = false;     // long enough for the AFS index and the CRC
        bool mbCrcValid = false;
        uint8_t miuAfsIndex = 0;
        uint32_t miuDataFieldBytes = 0;
        bool mbTruncated = false; // an entity runs past the data field
        std::vector<SdcEntity> mEntities;
    };
    // Entities are read only from a block whose CRC holds.
    static Parsed Parse(const uint8_t* apBytes, uint32_t aiuLength);
    static uint16_t Crc(const uint8_t* apBytes, uint32_t aiuLength);
};
