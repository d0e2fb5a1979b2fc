#include "support/HttpGet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int Connect(int aiPort)
{
    const int liSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (liSocket < 0) {
        return -1;
    }
    timeval lTimeout{10, 0};
    setsockopt(liSocket, SOL_SOCKET, SO_RCVTIMEO, &lTimeout, sizeof lTimeout);
    setsockopt(liSocket, SOL_SOCKET, SO_SNDTIMEO, &lTimeout, sizeof lTimeout);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(static_cast<uint16_t>(aiPort));
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0) {
        close(liSocket);
        return -1;
    }
    return liSocket;
}

} // namespace

HttpAnswer HttpRequest(int aiPort, const std::string& aMethod, const std::string& aPath)
{
    HttpAnswer lAnswer;
    const int liSocket = Connect(aiPort);
    if (liSocket < 0) {
        return lAnswer;
    }
    const std::string lRequest = aMethod + " " + aPath + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(liSocket, lRequest.data(), lRequest.size(), MSG_NOSIGNAL) != ssize_t(lRequest.size())) {
        close(liSocket);
        return lAnswer;
    }
    std::string lAll;
    char lcBuffer[8192];
    ssize_t liRead = 0;
    while ((liRead = recv(liSocket, lcBuffer, sizeof lcBuffer, 0)) > 0) {
        lAll.append(lcBuffer, size_t(liRead));
    }
    close(liSocket);
    const size_t liEnd = lAll.find("\r\n\r\n");
    if (lAll.compare(0, 5, "HTTP/") != 0 || liEnd == std::string::npos) {
        return lAnswer;
    }
    lAnswer.miStatus = std::atoi(lAll.c_str() + lAll.find(' ') + 1);
    lAnswer.mHeaders = lAll.substr(0, liEnd);
    lAnswer.mBody = lAll.substr(liEnd + 4);
    return lAnswer;
}

int FreeTcpPort()
{
    const int liSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (liSocket < 0) {
        return 0;
    }
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    int liPort = 0;
    if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
        liPort = ntohs(lAddress.sin_port);
    }
    close(liSocket);
    return liPort;
}
