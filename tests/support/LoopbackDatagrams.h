#pragma once

#include <cstdint>
#include <vector>

// A UDP socket on a port of 127.0.0.1 the kernel picks, read by the test
// after (or while) a program sends to it; the datagrams wait in the socket.
class LoopbackDatagrams {
public:
    // abArrivalTimes: the kernel stamps each datagram as it arrives, so a
    // late reading still sees when it came. aiReceiveBuffer: bytes the
    // socket may hold (0: the system's default).
    explicit LoopbackDatagrams(bool abArrivalTimes = false, int aiReceiveBuffer = 0);
    ~LoopbackDatagrams();
    LoopbackDatagrams(const LoopbackDatagrams&) = delete;
    LoopbackDatagrams& operator=(const LoopbackDatagrams&) = delete;

    // 0 when the socket could not be bound.
    int Port() const { return ciPort; }

    // The next datagram, waiting up to aiTimeoutMs (0: only one already
    // there); false when none came. A failed read gives no bytes. The
    // arrival time is on the calendar clock in ms, 0 without stamps.
    bool Receive(std::vector<uint8_t>& aBytes, int aiTimeoutMs, double* apdArrivalMs = nullptr);

private:
    int cSocket = -1;
    int ciPort = 0;
};
