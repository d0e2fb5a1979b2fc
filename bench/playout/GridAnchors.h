#pragma once

// The two anchors the player is measured against: a clock_nanosleep sender and tcpreplay.

#include "playout/GridFigures.h"
#include "playout/LoopbackReceiver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace playoutbench {

// The anchor: a process whose one thread sleeps to absolute deadlines and
// sends a small PF-marked datagram at each.
pid_t StartNanosleepAnchor(uint16_t aiuPort, size_t aiuUnits);

// Replays the datagrams with tcpreplay on the loopback device of a private
// network namespace, where 127.0.0.1 may be routed for frames that come in
// through a packet socket (route_localnet), and nothing can leave the
// machine. The figures come back through a pipe. False when it cannot run.
bool ReplayCapture(const std::vector<Datagram>& aDatagrams, const std::string& aCapture, bool abVerbose,
                   Figures* apFigures);

} // namespace playoutbench
