#pragma once

#include <string>
#include <vector>

// The service manager's end of the notification protocol: a datagram
// socket of the test's own, named by NOTIFY_SOCKET while it lives (and
// WATCHDOG_USEC when given, for this process or, without WATCHDOG_PID, for
// the children it starts).
class NotifySocket {
public:
    NotifySocket(const std::string& aPath, const char* apszWatchdogUsec, bool abForThisProcess = true);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool IsBound() const { return cbBound; }
    // The messages waiting, oldest first.
    std::vector<std::string> Take();
    // Waits up to aiTimeoutMs for one message; empty when none came.
    std::string Next(int aiTimeoutMs);

private:
    int ciSocket = -1;
    bool cbBound = false;
};
