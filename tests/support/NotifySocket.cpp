#include "support/NotifySocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

NotifySocket::NotifySocket(const std::string& aPath, const char* apszWatchdogUsec, bool abForThisProcess)
{
    ciSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un lAddress{};
    lAddress.sun_family = AF_UNIX;
    aPath.copy(lAddress.sun_path, sizeof lAddress.sun_path - 1);
    cbBound = bind(ciSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0;
    setenv("NOTIFY_SOCKET", aPath.c_str(), 1);
    if (apszWatchdogUsec != nullptr) {
        setenv("WATCHDOG_USEC", apszWatchdogUsec, 1);
        if (abForThisProcess) {
            setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
        }
    }
}

NotifySocket::~NotifySocket()
{
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
    close(ciSocket);
}

std::vector<std::string> NotifySocket::Take()
{
    std::vector<std::string> lMessages;
    char lcBuffer[4096];
    ssize_t liRead = 0;
    while ((liRead = recv(ciSocket, lcBuffer, sizeof lcBuffer, MSG_DONTWAIT)) > 0) {
        lMessages.emplace_back(lcBuffer, size_t(liRead));
    }
    return lMessages;
}

std::string NotifySocket::Next(int aiTimeoutMs)
{
    pollfd lPoll{ciSocket, POLLIN, 0};
    if (poll(&lPoll, 1, aiTimeoutMs) != 1) {
        return "";
    }
    char lcBuffer[4096];
    const ssize_t liRead = recv(ciSocket, lcBuffer, sizeof lcBuffer, MSG_DONTWAIT);
    return liRead > 0 ? std::string(lcBuffer, size_t(liRead)) : std::string();
}
