#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr;
struct SocketAddress;

// An ICMP echo socket: the host's unprivileged datagram kind where the host
// allows it (net.ipv4.ping_group_range), a raw socket otherwise (needs
// CAP_NET_RAW). A raw socket does not deliver echo requests: on loopback
// it would otherwise see the outgoing request itself and take it for the
// reply. Error results are the host's errno values.
class IcmpSocket {
public:
    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    // Opens the socket for the family and its ICMP protocol number (1, or
    // 58 for IPv6). Returns 0, or the error of the raw attempt when neither
    // kind may be opened.
    int Open(int aiFamily, int aiProtocol);
    bool IsOpen() const { return ciSocket >= 0; }
    bool IsRaw() const { return cRaw; }
    void Close();

    // Time to live (hop limit for IPv6) of what is sent. Returns 0 or errno.
    int SetTtl(int aiTtl);
    // Binds to a local address. A datagram echo socket writes the bound port
    // into the identifier of every request, so it is bound to the port that
    // keeps aiuIdentifier (sent little-endian) on the wire, or to any port if
    // that one is taken. Returns 0 or errno.
    int Bind(const sockaddr* apAddress, uint32_t aiuLength, uint16_t aiuIdentifier);
    // Sends one request. Returns 0, or errno (also when not sent whole).
    int SendTo(const uint8_t* apData, std::size_t aiuSize, const sockaddr* apAddress, uint32_t aiuLength);
    // Waits for something to receive: 1 ready, 0 time-out, -1 failure (errno
    // in apiError when given).
    int Wait(uint32_t aiuTimeoutMs, int* apiError = nullptr);
    // Identifier for echo requests: the low 16 bits of the process id.
    static uint16_t ProcessIdentifier();

    // Receives one packet and its sender. Returns its size, or -1 with the
    // error in apiError.
    int ReceiveFrom(uint8_t* apBuffer, std::size_t aiuSize, SocketAddress& alSender, int* apiError);

private:
    // True when the packet waiting on a raw socket is an echo request.
    bool NextIsEchoRequest();

    int ciSocket = -1;
    int ciFamily = 0;
    bool cRaw = false;
    bool cKernelFilter = false;
};
