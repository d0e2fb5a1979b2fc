#include "playout/LoopbackReceiver.h"

#include "playout/MachineLoad.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
namespace playoutbench {

int BoundUdpSocket(uint16_t* apiuPort)
{
    int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int liOn = 1;
    setsockopt(liSocket, SOL_SOCKET, SO_TIMESTAMPNS, &liOn, sizeof liOn);
    int liBuffer = 4 << 20;
    setsockopt(liSocket, SOL_SOCKET, SO_RCVBUF, &liBuffer, sizeof liBuffer);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0 ||
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) != 0) {
        std::perror("receiver socket");
        std::exit(1);
    }
    *apiuPort = ntohs(lAddress.sin_port);
    return liSocket;
}

void Receiver::Drain()
{
    for (;;) {
        uint8_t lcData[2048];
        char lcControl[256];
        iovec lVector = {lcData, sizeof lcData};
        msghdr lMessage{};
        lMessage.msg_iov = &lVector;
        lMessage.msg_iovlen = 1;
        lMessage.msg_control = lcControl;
        lMessage.msg_controllen = sizeof lcControl;
        ssize_t liSize = recvmsg(miSocket, &lMessage, MSG_DONTWAIT);
        if (liSize < 0) {
            return;
        }
        if (liSize < 4 || lcData[0] != 'P' || lcData[1] != 'F' || Done()) {
            continue;
        }
        int liPseq = (lcData[2] << 8) | lcData[3];
        if (liPseq == miLastPseq) {
            continue; // a later fragment of the same unit
        }
        miLastPseq = liPseq;
        for (cmsghdr* lpHeader = CMSG_FIRSTHDR(&lMessage); lpHeader != nullptr;
             lpHeader = CMSG_NXTHDR(&lMessage, lpHeader)) {
            if (lpHeader->cmsg_level == SOL_SOCKET && lpHeader->cmsg_type == SCM_TIMESTAMPNS) {
                timespec lStamp;
                std::memcpy(&lStamp, CMSG_DATA(lpHeader), sizeof lStamp);
                double ldMs = static_cast<double>(lStamp.tv_sec) * 1e3 + lStamp.tv_nsec / 1e6;
                mArrivals.push_back(ldMs);
                if (mbKeep) {
                    mFirst.push_back({ldMs, std::vector<uint8_t>(lcData, lcData + liSize)});
                }
            }
        }
        if (miPid > 0 && mArrivals.size() == 2) {
            mdCpuStart = CpuMs(miPid);
            mdWallStart = NowMs();
        }
        if (miPid > 0) {
            mdCpuEnd = CpuMs(miPid);
            mdWallEnd = NowMs();
        }
    }
}

void ReceiveAll(std::vector<Receiver*> aReceivers)
{
    for (;;) {
        std::vector<pollfd> lPolls;
        for (Receiver* lpReceiver : aReceivers) {
            if (!lpReceiver->Done()) {
                lPolls.push_back({lpReceiver->miSocket, POLLIN, 0});
            }
        }
        if (lPolls.empty()) {
            return;
        }
        if (poll(lPolls.data(), lPolls.size(), 10000) <= 0) {
            for (Receiver* lpReceiver : aReceivers) {
                if (!lpReceiver->Done()) {
                    std::fprintf(stderr, "%s: no datagram for 10 s after %zu units\n", lpReceiver->mName.c_str(),
                                 lpReceiver->mArrivals.size());
                }
            }
            return;
        }
        for (Receiver* lpReceiver : aReceivers) {
            lpReceiver->Drain();
        }
    }
}

// The anchor: a process whose one thread sleeps to absolute deadlines and

} // namespace playoutbench
