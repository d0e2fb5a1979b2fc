#include "support/UdpCounter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpCounter::UdpCounter(const std::string& aAddress, int aiPort)
{
    cSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(static_cast<uint16_t>(aiPort));
    socklen_t liLength = sizeof lAddress;
    if (cSocket >= 0 && inet_pton(AF_INET, aAddress.c_str(), &lAddress.sin_addr) == 1 &&
        bind(cSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        getsockname(cSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
        ciPort = ntohs(lAddress.sin_port);
    }
}

UdpCounter::~UdpCounter()
{
    if (cSocket >= 0) {
        close(cSocket);
    }
}

int UdpCounter::Count()
{
    char lcBuffer[2048];
    while (cSocket >= 0 && recv(cSocket, lcBuffer, sizeof lcBuffer, 0) >= 0) {
        ++ciCount;
    }
    return ciCount;
}
