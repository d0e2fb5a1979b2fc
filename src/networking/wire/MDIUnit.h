#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/TAGPacket.h"
#include "networking/wire/TagItem.h"

#include <cstdint>

// One DRM transmission frame as a "DMDI" TAG packet. Parse finds the known
// items, checks their lengths and records where their values lie in the
// unit's buffer; the accessors copy values out, the writers append items.
class MDIUnit : public TAGPacket {
public:
    // Item numbers of the presence flags and records.
    enum Item : uint32_t {
        ITEM_PTR = 0,
        ITEM_DLFC = 1,
        ITEM_FAC = 2,
        ITEM_SDC = 3,
        ITEM_SDCI = 4,
        ITEM_ROBM = 5,
        ITEM_STR0 = 6, // streams 0 to 3 are items 6 to 9
        ITEM_TIST = 10,
        ITEM_INFO = 11,
        ITEM_COUNT = 12,
    };
    static constexpr uint32_t STREAM_COUNT = 4;
    static constexpr uint32_t FAC_SIZE = 9;
    static constexpr uint32_t TIMESTAMP_SIZE = 8;

    // With a capacity of 16 or more the "*ptr" item ("DMDI", major, minor)
    // is written at once. Capacity 0 makes a unit that becomes a view.
    explicit MDIUnit(uint32_t aiuCapacity = 0, uint16_t aiuMajorRevision = 0, uint16_t aiuMinorRevision = 0);
    ~MDIUnit() override = default;

    // 1, or 0 with error 26 (a mandatory item missing) or 17 (a wrong
    // length). Items may come in any order; the first of equal names counts.
    Outcome Parse() override;

    // Writers append at the write position; 1 on a complete append. A
    // refused writer changes nothing and leaves its *_ALREADY_SET code; an
    // overflow leaves error 3 and the bytes that fitted.
    Outcome SetDLFC(uint32_t aiuValue, bool abOverwrite);
    Outcome SetFAC(const uint8_t* apcFac);
    Outcome SetSDC(uint32_t aiuBits, const uint8_t* apcBytes);
    Outcome SetSDCI(uint32_t aiuBits, const uint8_t* apcBytes);
    Outcome SetRobustnessMode(uint8_t aiuMode);
    // Streams 0 to 3 only; any other number is refused with 0, no code.
    Outcome SetStream(uint32_t aiuStream, uint32_t aiuBits, const uint8_t* apcBytes);
    Outcome SetTimestamp(const uint8_t* apcTimestamp);
    // Overwrites the value of the "tist" item the unit holds, where it
    // lies; 0 (no code) when the unit has none of 64 bits.
    Outcome ReplaceTimestamp(const uint8_t* apcTimestamp);
    Outcome SetInfo(uint32_t aiuBits, const uint8_t* apcBytes);

    // Accessors: 0 when the item is absent (or its record no longer lies in
    // the unit's data), else the value is copied and the result is 1. The
    // variable-length ones take the room of the caller's buffer: a longer
    // value is copied as far as it fits, the bit length still given out, and
    // the result is 0 with error 3.
    Outcome GetDLFC(uint32_t* apiuValue) const;
    Outcome GetFAC(uint8_t (&apcFac)[FAC_SIZE]) const;
    Outcome GetSDC(uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize);
    Outcome GetSDCI(uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize);
    Outcome GetRobustnessMode(uint8_t* apiuMode) const;
    Outcome GetStream(uint32_t aiuStream, uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize);
    Outcome GetTimestamp(uint8_t (&apcTimestamp)[TIMESTAMP_SIZE]) const;
    Outcome GetInfo(uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize);

    uint8_t cItemPresent[ITEM_COUNT] = {};
    // Length in bits in host order, value size, value position in cBuffer.
    TagItem cItemRecord[ITEM_COUNT];

private:
    enum class Need { OPTIONAL, REQUIRED };
    // One parse step; aiuRequiredBits 0 means any length.
    // apcItem: where the item starts, nullptr when the unit has none.
    bool ParseItem(uint32_t aiuItem, uint8_t* apcItem, Need aNeed, uint32_t aiuRequiredBits);
    Outcome WriteItem(uint32_t aiuItem, const char* apszName, uint32_t aiuBits, const void* apValue);
    // The record's value lies inside the unit's data (and has the size a
    // fixed-length item needs, when aiuRequiredSize is not 0).
    bool RecordUsable(uint32_t aiuItem, uint32_t aiuRequiredSize) const;
    Outcome CopyVariable(uint32_t aiuItem, uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize);
    Outcome CopyFixed(uint32_t aiuItem, uint32_t aiuSize, void* apDestination) const;
};
