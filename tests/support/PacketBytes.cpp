#include "support/PacketBytes.h"

#include "networking/wire/Packet.h"

std::vector<uint8_t> PacketBytes(const Packet& aPacket)
{
    return std::vector<uint8_t>(aPacket.View().Data(), aPacket.View().Data() + aPacket.GetSize());
}
