#pragma once

#include "networking/wire/BigEndian.h"

#include <cstdint>
#include <cstring>

// Descriptor of one TAG item: its four-character name, its length field,
// the number of value bytes and where the value is (writing, only read
// from) or goes (reading). In a TAG packet's item writers and readers miuLength holds the
// length field in wire (big-endian) byte order; the MDI unit's records hold
// it in host order.
struct TagItem {
    char miName[4] = {0, 0, 0, 0};
    uint32_t miuLength = 0;
    uint32_t miuSize = 0;
    // Reading: where the value goes (null: it is stepped over). In an MDI
    // unit's records: the value inside the unit.
    uint8_t* mpcValue = nullptr;
    // Writing: the value to write.
    const uint8_t* mpcSource = nullptr;

    // An item ready for writing: the value is only read.
    static TagItem Make(const char* apszName, uint32_t aiuBits, const void* apValue)
    {
        TagItem lItem;
        // A name shorter than four characters is padded with zeros rather
        // than read past its end.
        for (int i = 0; i < 4 && apszName != nullptr && apszName[i] != '\0'; ++i)
            lItem.miName[i] = apszName[i];
        uint8_t lcWire[4];
        WriteBigEndian32(lcWire, aiuBits);
        std::memcpy(&lItem.miuLength, lcWire, 4);
        lItem.miuSize = BitsToBytes(aiuBits);
        lItem.mpcSource = static_cast<const uint8_t*>(apValue);
        return lItem;
    }

    // The bit length of an item whose length field is held in wire order.
    uint32_t WireBitLength() const
    {
        uint8_t lcWire[4];
        std::memcpy(lcWire, &miuLength, 4);
        return ReadBigEndian32(lcWire);
    }
};
