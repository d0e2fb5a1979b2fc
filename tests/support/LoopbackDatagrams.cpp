#include "support/LoopbackDatagrams.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

LoopbackDatagrams::LoopbackDatagrams(bool abArrivalTimes, int aiReceiveBuffer)
{
    cSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (cSocket < 0) {
        return;
    }
    const int liOn = 1;
    if (abArrivalTimes) {
        setsockopt(cSocket, SOL_SOCKET, SO_TIMESTAMP, &liOn, sizeof liOn);
    }
    if (aiReceiveBuffer > 0) {
        setsockopt(cSocket, SOL_SOCKET, SO_RCVBUF, &aiReceiveBuffer, sizeof aiReceiveBuffer);
    }
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    if (bind(cSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        getsockname(cSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
        ciPort = ntohs(lAddress.sin_port);
    }
}

LoopbackDatagrams::~LoopbackDatagrams()
{
    if (cSocket >= 0) {
        close(cSocket);
    }
}

bool LoopbackDatagrams::Receive(std::vector<uint8_t>& aBytes, int aiTimeoutMs, double* apdArrivalMs)
{
    aBytes.clear();
    if (apdArrivalMs != nullptr) {
        *apdArrivalMs = 0;
    }
    pollfd lPoll{cSocket, POLLIN, 0};
    if (cSocket < 0 || poll(&lPoll, 1, aiTimeoutMs) <= 0) {
        return false;
    }
    aBytes.resize(65536);
    iovec lVector{aBytes.data(), aBytes.size()};
    alignas(cmsghdr) char lControl[CMSG_SPACE(sizeof(timeval))];
    msghdr lMessage{};
    lMessage.msg_iov = &lVector;
    lMessage.msg_iovlen = 1;
    lMessage.msg_control = lControl;
    lMessage.msg_controllen = sizeof lControl;
    const ssize_t liSize = recvmsg(cSocket, &lMessage, MSG_DONTWAIT);
    aBytes.resize(liSize > 0 ? size_t(liSize) : 0);
    for (cmsghdr* lpHeader = liSize >= 0 ? CMSG_FIRSTHDR(&lMessage) : nullptr; lpHeader != nullptr;
         lpHeader = CMSG_NXTHDR(&lMessage, lpHeader)) {
        if (apdArrivalMs != nullptr && lpHeader->cmsg_level == SOL_SOCKET && lpHeader->cmsg_type == SCM_TIMESTAMP) {
            timeval lTime{};
            std::memcpy(&lTime, CMSG_DATA(lpHeader), sizeof lTime);
            *apdArrivalMs = double(lTime.tv_sec) * 1e3 + double(lTime.tv_usec) / 1e3;
        }
    }
    return true;
}
