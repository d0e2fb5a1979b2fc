#pragma once

#include <cstddef>
#include <memory>

#include "networking/Packet.h"

// A deep copy of a packet: its own buffer, exactly as large as the source's
// contents, and its own copies of the two protocol texts. Deleting it
// releases the texts with it, whatever cProtocol points to by then.
class PacketCopy : public Packet {
public:
    explicit PacketCopy(const Packet& aSource);

private:
    // A protocol text is a tag of a few letters: kept in the object, one
    // allocation less per copy; a longer one goes to the heap.
    static constexpr std::size_t INLINE_TEXT = 8;
    const char* Keep(const char* apText, char* apInline, std::unique_ptr<char[]>& aHeap);

    char cProtocolInline[INLINE_TEXT] = {};
    char cPayloadProtocolInline[INLINE_TEXT] = {};
    std::unique_ptr<char[]> cProtocolText;
    std::unique_ptr<char[]> cPayloadProtocolText;
};
