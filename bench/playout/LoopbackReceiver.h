#pragma once

// Loopback sockets that take the senders' datagrams with their kernel receive times.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace playoutbench {

// A UDP socket on 127.0.0.1 with kernel receive timestamps, at a free
// port (in *apiuPort); ends the program when it cannot.
int BoundUdpSocket(uint16_t* apiuPort);

struct Datagram {
    double mdMs;
    std::vector<uint8_t> mBytes;
};

// A receiving socket that keeps the first datagram of every unit (by the
// PFT Pseq, bytes 2 and 3).
struct Receiver {
    std::string mName;
    int miSocket = -1;
    uint16_t miuPort = 0;
    pid_t miPid = -1; // the sender's process, for its CPU time
    size_t miuWanted = 0;
    int miLastPseq = -1;
    std::vector<double> mArrivals;
    std::vector<Datagram> mFirst; // kept for the capture
    bool mbKeep = false;
    double mdCpuStart = 0, mdCpuEnd = 0, mdWallStart = 0, mdWallEnd = 0;

    bool Done() const { return mArrivals.size() >= miuWanted; }

    // Takes what waits on the socket, without blocking.
    void Drain();
};

// Waits until every receiver has its units, or 10 s pass without a datagram.
void ReceiveAll(std::vector<Receiver*> aReceivers);

} // namespace playoutbench
