#include "support/LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Held datagrams go out after this long without traffic.
constexpr int kIdleFlushMs = 20;

} // namespace

LoopbackProxy::LoopbackProxy(const faulttest::Faults& aFaults) : cWire(aFaults)
{
    cIn = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    cOut = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Bursts of a fast sender and of junk must not be lost here.
    int liBuffer = 4 << 20;
    setsockopt(cIn, SOL_SOCKET, SO_RCVBUF, &liBuffer, sizeof liBuffer);
    setsockopt(cOut, SOL_SOCKET, SO_SNDBUF, &liBuffer, sizeof liBuffer);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    if (bind(cIn, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        getsockname(cIn, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
        ciInPort = ntohs(lAddress.sin_port);
    }
}

LoopbackProxy::~LoopbackProxy()
{
    Stop();
    close(cIn);
    close(cOut);
}

void LoopbackProxy::Start(int aiOutPort)
{
    cThread = std::thread([this, aiOutPort] { Forward(aiOutPort); });
}

void LoopbackProxy::Stop()
{
    cbStop = true;
    if (cThread.joinable())
        cThread.join();
}

void LoopbackProxy::Forward(int aiOutPort)
{
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lTo.sin_port = htons(static_cast<uint16_t>(aiOutPort));
    std::vector<uint8_t> lBuffer(65536);
    std::vector<faulttest::Bytes> lOut;
    auto lSend = [&] {
        for (const faulttest::Bytes& lDatagram : lOut) {
            sendto(cOut, lDatagram.data(), lDatagram.size(), 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
            ++ciuForwarded;
        }
        lOut.clear();
    };
    while (!cbStop) {
        pollfd lPoll{cIn, POLLIN, 0};
        if (poll(&lPoll, 1, kIdleFlushMs) <= 0) {
            cWire.Flush(&lOut);
            lSend();
            continue;
        }
        const ssize_t liLength = recv(cIn, lBuffer.data(), lBuffer.size(), 0);
        if (liLength < 0)
            continue;
        cWire.Push(faulttest::Bytes(lBuffer.begin(), lBuffer.begin() + liLength), &lOut);
        lSend();
    }
    cWire.Flush(&lOut);
    lSend();
}
