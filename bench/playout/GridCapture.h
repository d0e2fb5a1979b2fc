#pragma once

// A capture of datagrams laid exactly on the 400 ms grid, for tcpreplay to play.

#include "playout/LoopbackReceiver.h"

#include <cstdint>
#include <vector>

namespace playoutbench {

// A pcap file of the datagrams as Ethernet frames on lo (zero addresses)
// to 127.0.0.1:aiuPort, the k-th at k periods exactly.
bool WriteGridCapture(const char* apszPath, const std::vector<Datagram>& aDatagrams, uint16_t aiuPort);

} // namespace playoutbench
