#pragma once

#include "networking/wire/Packet.h"

// A deep copy of a packet: its own buffer, exactly as large as the source's
// contents, and the source's two protocol names (held by value, so the copy
// depends on nothing of the source's).
class PacketCopy : public Packet {
public:
    explicit PacketCopy(const Packet& aSource);
};
