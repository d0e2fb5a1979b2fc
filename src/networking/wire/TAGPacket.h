#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/Packet.h"
#include "networking/wire/TagItem.h"

#include <cstdint>

// A run of TAG items: four-character name, length in bits (big-endian),
// value padded to whole bytes. The payload of a TAG packet is the whole
// packet; its "*ptr" item names the protocol it carries.
class TAGPacket : public Packet {
public:
    explicit TAGPacket(uint32_t aiuCapacity = 0);
    ~TAGPacket() override = default;

    // Walks the items. Every "*ptr" item's protocol name (its first four
    // value bytes) becomes cPayloadProtocol; without one the name stays as
    // it was. Succeeds when the items fill the packet exactly. A "*ptr"
    // whose value is shorter than four bytes is rejected.
    Outcome Parse() override;

    // Appends the item's 8 header bytes and its value at the write position.
    // The bytes that fit stay written when it overflows (error 3).
    Outcome AddItem(const TagItem& aItem);
    // AddItem from the buffer start; cSize is not reset.
    Outcome AddFirstItem(const TagItem& aItem);

    // Reads one item at the read position: name and length field (held in
    // wire order), size from the length, and the value into aItem.mpcValue,
    // which has room for aiuValueCapacity bytes (no buffer: the value is only
    // stepped over). A longer value is copied as
    // far as it fits and the rest skipped, so the read position still ends
    // after the item; the result is then 0 with error 3. Running past the
    // packet's data gives 0 with error 4.
    Outcome ReadItem(TagItem& aItem, uint32_t aiuValueCapacity);
    Outcome ReadFirstItem(TagItem& aItem, uint32_t aiuValueCapacity);

    // Start of the first whole item with the given four-character name, or
    // nullptr (result 0). The walk stops at an item that runs past the end.
    Outcome FindItem(const char* apszName, uint8_t** appPosition) const;
    // FindItem for each of aiuCount names at once, in one walk:
    // appPositions[i] is the first item named apNames[i], or nullptr.
    void FindItems(const char (*apNames)[4], uint32_t aiuCount, uint8_t** appPositions) const;
};
