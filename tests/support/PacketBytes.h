#pragma once

#include <cstdint>
#include <vector>

class Packet;

// The bytes a packet holds, cBuffer to cBuffer + cSize, for comparing with
// a fixture.
std::vector<uint8_t> PacketBytes(const Packet& aPacket);
