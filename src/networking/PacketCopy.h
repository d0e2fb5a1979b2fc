#pragma once

#include <memory>

#include "networking/Packet.h"

// A deep copy of a packet: its own buffer, exactly as large as the source's
// contents, and its own copies of the two protocol texts. Deleting it
// releases the texts with it, whatever cProtocol points to by then.
class PacketCopy : public Packet {
public:
    explicit PacketCopy(const Packet& aSource);

private:
    std::unique_ptr<char[]> cProtocolText;
    std::unique_ptr<char[]> cPayloadProtocolText;
};
