#pragma once

#include <cstdint>

// Finds the records of a recorded MDI file, one at a time, in a run of its
// bytes: top-level TAG items, of which the "fio_" ones hold a "time" item
// (optional) and an "afpf" item with one AF packet or PFT fragment. It
// only looks, so it serves a whole file in memory as well as a window of a
// file read piece by piece.
//
// A record whose length runs past the end of the file, or whose items do
// not fit in it, is damaged: it is skipped by searching for the next
// "fio_" name, so one bad length hides nothing after it. An item that fits
// but holds no usable packet is stepped over by its own length.
class FileRecordScanner {
public:
    // "fio_" header, "time" item with its 8-byte value, "afpf" header; a
    // record is looked at only when this much is there.
    static constexpr uint32_t RECORD_HEADER_SIZE = 32;
    // A longer item value is taken for a damaged length, even where the
    // data would hold it.
    static constexpr uint64_t MAX_ITEM_SIZE = 1u << 20;

    enum class Step {
        PACKET,  // a record with a packet: mPacket, mLength; next at mNext
        SKIP,    // an item with no usable packet (another item, an odd
                 // record, a packet over the limit): next at mNext
        DAMAGED, // a record that does not fit: mNext is the next "fio_"
                 // after it, or the end of the data when there is none
        MORE,    // the record goes on past the data given (never at the end)
        END,     // fewer bytes left than a record header
    };

    struct Found {
        uint64_t mPacket = 0; // offset of the packet
        uint32_t mLength = 0; // its length in bytes
        uint64_t mNext = 0;   // where to look next
    };

    // Looks at the item at aiuOffset in apData[0 .. aiuSize). abAtEnd: the
    // data reaches the end of the file. Packets longer than aiuMaxPacket
    // are stepped over.
    static Step Next(const uint8_t* apData, uint64_t aiuSize, uint64_t aiuOffset, bool abAtEnd,
                     uint32_t aiuMaxPacket, Found* apFound);

    // Offset of the first "fio_" name at or after aiuFrom, or aiuSize.
    static uint64_t FindRecordName(const uint8_t* apData, uint64_t aiuSize, uint64_t aiuFrom);
};
