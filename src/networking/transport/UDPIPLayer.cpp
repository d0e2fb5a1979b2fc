#include "networking/transport/UDPIPLayer.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "drmutil/ErrorTrace.h"
#include "host/InterfaceList.h"
#include "networking/wire/Packet.h"
#include "networking/layers/ReceiveBudget.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/TaskWait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

timeval MillisToTimeval(uint32_t aiuMs)
{
    timeval lTime{};
    lTime.tv_sec = time_t(aiuMs / 1000);
    lTime.tv_usec = suseconds_t((aiuMs % 1000) * 1000);
    return lTime;
}

constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

bool IsMulticastGroup(in_addr aAddress)
{
    const uint32_t liuFirst = ntohl(aAddress.s_addr) >> 24;
    return liuFirst >= 224 && liuFirst <= 239;
}

} // namespace

UDPIPLayer::UDPIPLayer()
    : cReceivePacket(std::make_unique<Packet>(0))
{
    cHeaderSize = 0;
    cMaxPacketSize = MAX_DATAGRAM_SIZE;
}

UDPIPLayer::~UDPIPLayer()
{
    CloseSocket();
}

void UDPIPLayer::CloseSocket()
{
    if (cState == 1) {
        ::close(cSocket);
        cSocket = -1;
        cState = 0;
        cBytesReceived = 0;
    }
    cRingCount = 0;
    cRingNext = 0;
    ciRingError = 0;
    cbDrained = false;
}

Outcome UDPIPLayer::OpenSocket(uint32_t aiuDirection, uint32_t aiuPort, const char* apszHost,
                                uint32_t aiuInterfaceIndex)
{
    if (cState == 1) {
        Diagnostics().Say("closesocket in opensocket\n");
        CloseSocket();
    }
    // A port that does not fit 16 bits would silently become another port.
    if (aiuPort < MIN_PORT || aiuPort > 65535) {
        return Fail(BAD_PORT);
    }
    if (apszHost != nullptr && std::strlen(apszHost) > MAX_HOST_LENGTH) {
        return Fail(BAD_HOST);
    }
    std::snprintf(cHost, sizeof cHost, "%s", apszHost != nullptr ? apszHost : "");
    cPort = aiuPort;

    const int liSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (liSocket < 0) {
        Diagnostics().Say("Allocating socket failed. Error: %d", errno);
        return Fail(SOCKET_FAILED);
    }

    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(uint16_t(aiuPort));
    lAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    bool lbJoin = false;
    in_addr lGroup{};
    int liError = 0;

    if (apszHost != nullptr && std::strcmp(apszHost, "any") != 0) {
        // Addresses only: a destination is never looked up by name here.
        in_addr lHost{};
        if (::inet_aton(apszHost, &lHost) == 0) {
            liError = EINVAL;
        } else if (IsMulticastGroup(lHost) && aiuDirection == DIRECTION_RECEIVE) {
            lbJoin = true;
            lGroup = lHost;
        } else {
            lAddress.sin_addr = lHost;
        }
    }

    if (liError == 0) {
        const auto* lpAddress = reinterpret_cast<const sockaddr*>(&lAddress);
        if (aiuDirection != DIRECTION_SEND) {
            // Room for bursts: a receiver that falls behind for a few
            // milliseconds (a flood of junk, a busy machine) must not have
            // the kernel drop valid datagrams. Best effort; the system caps it.
            int liBuffer = int(RECEIVE_BUFFER_SIZE);
            ::setsockopt(liSocket, SOL_SOCKET, SO_RCVBUF, &liBuffer, sizeof liBuffer);
        }
        if (aiuDirection == DIRECTION_SEND) {
            if (::connect(liSocket, lpAddress, sizeof lAddress) != 0)
                liError = errno;
        } else if (::bind(liSocket, lpAddress, sizeof lAddress) != 0) {
            liError = errno;
        } else if (lbJoin) {
            char lszInterface[InterfaceList::ADDRESS_SIZE] = {};
            ip_mreq lRequest{};
            lRequest.imr_multiaddr = lGroup;
            // Without an interface of that index the membership would land
            // on whatever interface the routes pick: refuse instead.
            if (!InterfaceList::GetAddress(aiuInterfaceIndex, lszInterface) ||
                ::inet_aton(lszInterface, &lRequest.imr_interface) == 0) {
                liError = EADDRNOTAVAIL;
            } else if (::setsockopt(liSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &lRequest, sizeof lRequest) != 0) {
                liError = errno;
            }
        }
    }

    if (liError != 0) {
        Diagnostics().Say("connecting socket failed. Error: %d", liError);
        ::close(liSocket);
        return Fail(SOCKET_FAILED);
    }

    cSocket = liSocket;
    cRingCount = 0;
    cRingNext = 0;
    ciRingError = 0;
    cbDrained = false;
    cbTimeoutSet = false;
    cbSendTimeoutSet = false;
    cState = 1;
    cBytesReceived = 0;
    cBytesSent = 0;
    return SUCCESSFUL;
}

bool UDPIPLayer::SetMulticastTtl(uint32_t aiuTtl)
{
    const unsigned char lTtl = static_cast<unsigned char>(aiuTtl);
    return cSocket >= 0 && ::setsockopt(cSocket, IPPROTO_IP, IP_MULTICAST_TTL, &lTtl, sizeof lTtl) == 0;
}

Outcome UDPIPLayer::Send(Packet* apPacket)
{
    if (!IsThisTagRegistered(apPacket->Protocol().Text())) {
        return Fail(TAG_NOT_REGISTERED);
    }
    const ByteView lBytes = apPacket->View();
    const uint32_t liuSize = lBytes.Size();
    if (liuSize > MAX_DATAGRAM_SIZE) {
        return Fail(PACKET_TOO_LARGE);
    }
    // The socket keeps its time-out: set once, not before every datagram.
    if (!cbSendTimeoutSet) {
        const timeval lTimeout = MillisToTimeval(SEND_TIMEOUT_MS);
        if (::setsockopt(cSocket, SOL_SOCKET, SO_SNDTIMEO, &lTimeout, sizeof lTimeout) != 0) {
            Diagnostics().Trace("setting Socket TimeOut failed.");
            return Fail(SEND_FAILED);
        }
        cbSendTimeoutSet = true;
    }
    // A destination asked about the first time is untested, so the datagram
    // goes out; the thread that tests it is made after the datagram.
    if (CNameResolutionDaemon::GetAddressStatusUnstarted(cHost) == ADDRESS_FAILED) {
        ++cSendFailures;
        return Fail(SEND_FAILED);
    }

    ssize_t llSent = ::send(cSocket, lBytes.Data(), liuSize, MSG_NOSIGNAL);
    CNameResolutionDaemon::StartNameResolution();
    if (llSent < 0 && errno == ECONNREFUSED) {
        // The refusal reports an earlier datagram that found no listener
        // (ICMP port unreachable). A transmitter that is not listening yet
        // must not stop the playout, so this datagram goes out again and
        // counts as sent even if the next refusal arrives in between.
        llSent = ::send(cSocket, lBytes.Data(), liuSize, MSG_NOSIGNAL);
        if (llSent < 0 && errno == ECONNREFUSED)
            llSent = ssize_t(liuSize);
    }
    if (llSent != ssize_t(liuSize)) {
        char lszText[64];
        std::snprintf(lszText, sizeof lszText, "send to socket failed. Error: %d", llSent < 0 ? errno : EMSGSIZE);
        Diagnostics().Trace(lszText);
        ++cSendFailures;
        return Fail(SEND_FAILED);
    }
    cBytesSent += liuSize;
    ++cDatagramsSent;
    cBytesSentTotal += liuSize;
    return SUCCESSFUL;
}

Outcome UDPIPLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t /*aiuIndex*/)
{
    const uint32_t liuTimeout = apiuTimeout != nullptr ? *apiuTimeout : 0;
    // Outside a task the receive itself waits, on the socket's time-out,
    // which runs on the kernel's coarse ticks and may end a wait late: the
    // last BLOCKING_MARGIN_MS of a bounded wait are waited on the exact
    // clock, and the socket holds the time-out less those.
    const bool lbInTask = TaskWait::InTask();
    auto lSocketTimeout = [lbInTask](uint32_t aiuLeft) {
        const bool lbForever = aiuLeft == 0 || aiuLeft == WAIT_FOREVER;
        return lbInTask || lbForever || aiuLeft <= 2 * BLOCKING_MARGIN_MS ? aiuLeft : aiuLeft - BLOCKING_MARGIN_MS;
    };
    // The socket keeps its time-out: set only when it changes, which spares
    // a system call per datagram when they come fast.
    const uint32_t liuSocketTimeout = lSocketTimeout(liuTimeout);
    if ((!cbTimeoutSet || liuSocketTimeout != ciuTimeoutSet) && SetReceiveTimeout(liuSocketTimeout) != SUCCESSFUL)
        return FAILED;
    bool lbBlockedOnce = false;

    // Datagrams of other protocols are dropped and counted here, and the
    // wait goes on for what is left of the time-out: junk must not end a
    // receive that valid datagrams would have filled.
    ReceiveBudget lBudget(apiuTimeout, UINT32_MAX);
    Packet* lpReceive = cReceivePacket.get();
    for (;;) {
        if (cRingNext == cRingCount && ciRingError == 0) {
            if (!lBudget.Continue()) {
                if (TaskWait::StopRequested())
                    return TIME_OUT;
                Diagnostics().Say("Timeout at UDP level\n");
                return TIME_OUT;
            }
            // Datagrams already waiting are taken without a wait; only an
            // empty socket is waited on. One found empty at the last fill
            // most likely still is: the wait comes first, and ends at once
            // if something came since.
            int liTaken = -1;
            bool lbEmpty = cbDrained;
            if (!lbEmpty) {
                liTaken = FillRing();
                lbEmpty = liTaken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            }
            const uint32_t liuLeft = apiuTimeout != nullptr ? *apiuTimeout : 0;
            const bool lbForever = liuLeft == 0 || liuLeft == WAIT_FOREVER;
            if (lbEmpty && !lbInTask && !lbBlockedOnce && (lbForever || liuLeft > 2 * BLOCKING_MARGIN_MS)) {
                // Nothing can ask this thread to leave a wait early: the
                // receive itself waits, on the socket's time-out (one system
                // call per wake-up).
                const uint32_t liuBound = lSocketTimeout(liuLeft);
                if ((!cbTimeoutSet || liuBound != ciuTimeoutSet) && SetReceiveTimeout(liuBound) != SUCCESSFUL)
                    return FAILED;
                liTaken = FillRing(true);
                if (liTaken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    lbBlockedOnce = true;
                    continue;
                }
            } else if (lbEmpty) {
                const uint32_t liuWait = apiuTimeout != nullptr ? *apiuTimeout : 0;
                // The wait goes through the task layer so that a task asked
                // to suspend leaves it at once.
                const int liReady = TaskWait::WaitReadable(cSocket, liuWait == 0 ? WAIT_FOREVER : liuWait);
                if (liReady == 0) {
                    Diagnostics().Say("Timeout at UDP level\n");
                    return TIME_OUT;
                }
                // The task is being suspended or deleted: hand nothing up so
                // it can unwind to its check point. Other failed waits show
                // in the receive.
                if (liReady < 0 && TaskWait::StopRequested())
                    return TIME_OUT;
                liTaken = FillRing();
                // Nothing there after all (a datagram dropped after the
                // wake-up): the wait goes on.
                if (liTaken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    continue;
            }
            if (liTaken < 0)
                ciRingError = errno;
            else if (liTaken == 0)
                continue;
        }
        if (cRingNext == cRingCount) {
            const int liError = ciRingError;
            ciRingError = 0;
            Diagnostics().Say("receive from socket failed. Error: %d", liError);
            return Fail(RECEIVE_FAILED);
        }

        const uint32_t liuSlot = cRingNext++;
        uint8_t* lpBytes = cRingBytes.Data() + size_t(liuSlot) * MAX_DATAGRAM_SIZE;
        if (cRingTruncated[liuSlot]) {
            // Delivering the first 1472 bytes would hand a damaged packet
            // up as if it were whole.
            Diagnostics().Say("receive from socket failed. Error: %d", EMSGSIZE);
            return Fail(RECEIVE_FAILED);
        }

        const uint32_t liuLength = cRingLength[liuSlot];
        cReceivedType[0] = liuLength > 0 ? char(lpBytes[0]) : 0;
        cReceivedType[1] = liuLength > 1 ? char(lpBytes[1]) : 0;
        cReceivedType[2] = 0;
        lpReceive->SetProtocol(ProtocolName::Of(cReceivedType));
        if (!IsThisTagRegistered(cReceivedType)) {
            ++cCounters.miuNotDcp;
            if (cNotRegisteredMessage.Allow()) {
                Diagnostics().Say("not registered\n");
            }
            continue;
        }

        cBytesReceived += liuLength;
        // A view of the ring's slot: it stays as it is until the ring is
        // filled again, after every datagram in it was handed up.
        // Valid until the ring is refilled, and seen as gone once the
        // layer is.
        lpReceive->ShareView(cRingBytes.View(lpBytes, liuLength, MAX_DATAGRAM_SIZE));
        lpReceive->ResetPositions();
        apPacket->ShareFrom(lpReceive);
        return SUCCESSFUL;
    }
}

Outcome UDPIPLayer::SetReceiveTimeout(uint32_t aiuTimeoutMs)
{
    const timeval lTimeout = MillisToTimeval(aiuTimeoutMs);
    if (::setsockopt(cSocket, SOL_SOCKET, SO_RCVTIMEO, &lTimeout, sizeof lTimeout) != 0) {
        Diagnostics().Say("setting Socket TimeOut failed. Error: %d", errno);
        cbTimeoutSet = false;
        return Fail(RECEIVE_FAILED);
    }
    cbTimeoutSet = true;
    ciuTimeoutSet = aiuTimeoutMs;
    return SUCCESSFUL;
}

int UDPIPLayer::FillRing(bool abWait)
{
    if (cRingBytes.Empty())
        cRingBytes = ByteBuffer(RING_SIZE * MAX_DATAGRAM_SIZE);
    mmsghdr lMessages[RING_SIZE];
    iovec lVectors[RING_SIZE];
    for (uint32_t i = 0; i < RING_SIZE; ++i) {
        lVectors[i].iov_base = cRingBytes.Data() + size_t(i) * MAX_DATAGRAM_SIZE;
        lVectors[i].iov_len = MAX_DATAGRAM_SIZE;
        lMessages[i] = {};
        lMessages[i].msg_hdr.msg_iov = &lVectors[i];
        lMessages[i].msg_hdr.msg_iovlen = 1;
    }
    cRingCount = 0;
    cRingNext = 0;
    // MSG_TRUNC answers each datagram's full length, so an oversized one is
    // seen rather than silently cut.
    const int liTaken =
        ::recvmmsg(cSocket, lMessages, RING_SIZE, (abWait ? MSG_WAITFORONE : MSG_DONTWAIT) | MSG_TRUNC, nullptr);
    cbDrained = liTaken >= 0 ? liTaken < int(RING_SIZE) : (errno == EAGAIN || errno == EWOULDBLOCK);
    if (liTaken <= 0)
        return liTaken < 0 ? -1 : 0;
    for (int i = 0; i < liTaken; ++i) {
        cRingLength[i] = lMessages[i].msg_len;
        cRingTruncated[i] = lMessages[i].msg_len > MAX_DATAGRAM_SIZE || (lMessages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    }
    cRingCount = uint32_t(liTaken);
    return liTaken;
}

uint32_t UDPIPLayer::GetBytesReceived()
{
    const uint32_t liuBytes = cBytesReceived.exchange(0);
    return liuBytes;
}

uint32_t UDPIPLayer::GetBytesSent()
{
    const uint32_t liuBytes = cBytesSent.exchange(0);
    return liuBytes;
}

void UDPIPLayer::GetHost(char* apszBuffer, uint32_t aiuSize) const
{
    if (apszBuffer == nullptr || aiuSize == 0)
        return;
    const std::size_t liLength = strnlen(cHost, sizeof cHost);
    const std::size_t liCopy = liLength < aiuSize - 1 ? liLength : aiuSize - 1;
    std::memcpy(apszBuffer, cHost, liCopy);
    apszBuffer[liCopy] = '\0';
}
