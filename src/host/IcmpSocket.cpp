/*
 * Sends and receives ICMP messages over a datagram ICMP socket, or a raw one where that is
 * refused. Open makes the choice, and Bind, Wait and the echo-request check follow it. Wait polls
 * until something other than a filtered echo request is there, and ReceiveFrom then takes it
 * without blocking. Methods that answer an int status give 0 or an errno value, while Wait and
 * ReceiveFrom give -1 and store the error through a pointer.
 */
#include "host/IcmpSocket.h"

#include <cerrno>
#include <cstring>

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/Clock.h"
#include "host/NameLookup.h"

static_assert(sizeof(SocketAddress::mStorage) >= sizeof(sockaddr_storage), "SocketAddress too small");

namespace {
constexpr uint8_t ICMP_ECHO_REQUEST = 8;
constexpr uint8_t ICMPV6_ECHO_REQUEST = 128;
} // namespace

IcmpSocket::~IcmpSocket()
{
    Close();
}

int IcmpSocket::Open(int aiFamily, int aiProtocol)
{
    Close();
    const int liProtocol = aiProtocol;
    ciFamily = aiFamily;
    ciSocket = socket(aiFamily, SOCK_DGRAM | SOCK_CLOEXEC, liProtocol);
    if (ciSocket >= 0) {
        cRaw = false;
        return 0;
    }
    // Raw sockets usually need a privilege that datagram ones do not, so they come second; the
    // errno reported is that of this second attempt.
    ciSocket = socket(aiFamily, SOCK_RAW | SOCK_CLOEXEC, liProtocol);
    if (ciSocket < 0) {
        return errno;
    }
    cRaw = true;
    cKernelFilter = false;
    if (aiFamily == AF_INET) {
        icmp_filter lFilter{};
        // A set bit blocks that ICMP type: 1 << 8 drops echo requests and lets the rest through.
        lFilter.data = 1u << ICMP_ECHO_REQUEST;
        cKernelFilter = setsockopt(ciSocket, SOL_RAW, ICMP_FILTER, &lFilter, sizeof lFilter) == 0;
    }
    return 0;
}

void IcmpSocket::Close()
{
    if (ciSocket >= 0) {
        close(ciSocket);
        ciSocket = -1;
    }
}

int IcmpSocket::SetTtl(int aiTtl)
{
    int liResult = ciFamily == AF_INET6
                       ? setsockopt(ciSocket, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &aiTtl, sizeof aiTtl)
                       : setsockopt(ciSocket, IPPROTO_IP, IP_TTL, &aiTtl, sizeof aiTtl);
    return liResult == 0 ? 0 : errno;
}

// On a datagram socket the local port serves as the echo identifier, so it is written into a copy
// of the address. If that identifier is taken, port 0 lets the kernel pick a free one, and the
// call still succeeds. A raw socket has no such port and binds the address as given.
int IcmpSocket::Bind(const sockaddr* apAddress, uint32_t aiuLength, uint16_t aiuIdentifier)
{
    SocketAddress lLocal;
    if (aiuLength > sizeof lLocal.mStorage) {
        return EINVAL;
    }
    std::memcpy(lLocal.mStorage, apAddress, aiuLength);
    // Low byte first whatever the host's byte order: 0x1234 goes out as 0x34, 0x12.
    if (!cRaw) {
        // The port's bytes become the identifier's bytes on the wire.
        const uint8_t lBytes[2] = {static_cast<uint8_t>(aiuIdentifier & 0xFF), static_cast<uint8_t>(aiuIdentifier >> 8)};
        in_port_t* lpPort = ciFamily == AF_INET6 ? &reinterpret_cast<sockaddr_in6*>(lLocal.mStorage)->sin6_port
                                                 : &reinterpret_cast<sockaddr_in*>(lLocal.mStorage)->sin_port;
        std::memcpy(lpPort, lBytes, sizeof lBytes);
        if (bind(ciSocket, lLocal.Get(), aiuLength) == 0) {
            return 0;
        }
        if (errno != EADDRINUSE) {
            return errno;
        }
        *lpPort = 0;
    }
    return bind(ciSocket, lLocal.Get(), aiuLength) == 0 ? 0 : errno;
}

int IcmpSocket::SendTo(const uint8_t* apData, std::size_t aiuSize, const sockaddr* apAddress, uint32_t aiuLength)
{
    ssize_t liSent;
    do {
        liSent = sendto(ciSocket, apData, aiuSize, 0, apAddress, aiuLength);
    } while (liSent < 0 && errno == EINTR);
    if (liSent < 0) {
        return errno;
    }
    return static_cast<std::size_t>(liSent) == aiuSize ? 0 : EMSGSIZE;
}

uint16_t IcmpSocket::ProcessIdentifier()
{
    return static_cast<uint16_t>(getpid() & 0xFFFF);
}

bool IcmpSocket::NextIsEchoRequest()
{
    uint8_t lHead[64];
    // MSG_PEEK leaves the message queued, so a wanted one can still be read by ReceiveFrom.
    ssize_t liSize = recv(ciSocket, lHead, sizeof lHead, MSG_PEEK | MSG_DONTWAIT);
    if (liSize <= 0) {
        return false;
    }
    if (ciFamily == AF_INET6) {
        return lHead[0] == ICMPV6_ECHO_REQUEST;
    }
    // A raw IPv4 socket delivers the IP header first.
    std::size_t liuHeader = static_cast<std::size_t>(lHead[0] & 0x0F) * 4;
    // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20, so the ICMP
    // type is at offset 20. The size check comes first, so a short message is never read past its
    // end.
    return liuHeader < static_cast<std::size_t>(liSize) && lHead[liuHeader] == ICMP_ECHO_REQUEST;
}

int IcmpSocket::Wait(uint32_t aiuTimeoutMs, int* apiError)
{
    // The end is fixed once, so interrupted polls and discarded requests do not lengthen the wait.
    const uint64_t liuEnd = Clock::MonotonicMicros() + uint64_t{aiuTimeoutMs} * 1000;
    for (;;) {
        uint64_t liuNow = Clock::MonotonicMicros();
        // Rounded up to whole milliseconds: 1500 microseconds left gives 2, where rounding down
        // would make poll return early.
        int liRemaining = liuNow >= liuEnd ? 0 : static_cast<int>((liuEnd - liuNow + 999) / 1000);
        pollfd lPoll{ciSocket, POLLIN, 0};
        int liReady = poll(&lPoll, 1, liRemaining);
        if (liReady < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (apiError != nullptr) {
                *apiError = errno;
            }
            return -1;
        }
        if (liReady == 0) {
            return 0;
        }
        // Only a raw socket without the kernel filter, which includes every raw IPv6 one, needs
        // this check.
        if (cRaw && !cKernelFilter && NextIsEchoRequest()) {
            // One byte is enough, because receiving drops the rest of the message.
            uint8_t lDiscard[1];
            (void)recv(ciSocket, lDiscard, sizeof lDiscard, MSG_DONTWAIT);
            continue;
        }
        return 1;
    }
}

int IcmpSocket::ReceiveFrom(uint8_t* apBuffer, std::size_t aiuSize, SocketAddress& alSender, int* apiError)
{
    // Goes in as the room for the address and comes back as the length used.
    socklen_t liLength = sizeof alSender.mStorage;
    ssize_t liSize;
    do {
        liSize = recvfrom(ciSocket, apBuffer, aiuSize, MSG_DONTWAIT, alSender.Get(), &liLength);
    } while (liSize < 0 && errno == EINTR);
    if (liSize < 0) {
        // A length of 0 marks that no sender was received.
        alSender.miLength = 0;
        if (apiError != nullptr) {
            *apiError = errno;
        }
        return -1;
    }
    alSender.miLength = static_cast<uint32_t>(liLength);
    return static_cast<int>(liSize);
}
