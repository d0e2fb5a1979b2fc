#pragma once

#include <string>

// A UDP socket bound to an IPv4 address of this machine that counts the
// datagrams reaching it; nothing else reads them.
class UdpCounter {
public:
    // Port 0: one the kernel picks.
    explicit UdpCounter(const std::string& aAddress = "127.0.0.1", int aiPort = 0);
    ~UdpCounter();
    UdpCounter(const UdpCounter&) = delete;
    UdpCounter& operator=(const UdpCounter&) = delete;

    // 0 when the socket could not be bound.
    int Port() const { return ciPort; }
    // Datagrams that arrived so far.
    int Count();

private:
    int cSocket = -1;
    int ciPort = 0;
    int ciCount = 0;
};
