#include "support/FreeUdpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int FreeUdpPort()
{
    int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    int liPort = 0;
    if (liSocket >= 0 && bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
        liPort = ntohs(lAddress.sin_port);
    }
    if (liSocket >= 0) {
        close(liSocket);
    }
    return liPort;
}
