#include "host/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// One line per field: a status may not break the message into fields.
std::string OneLine(const std::string& aText)
{
    std::string lOut = aText;
    for (char& lc : lOut) {
        if (lc == '\n' || lc == '\r') {
            lc = ' ';
        }
    }
    return lOut;
}

} // namespace

// Shared with the sending thread, which may outlive the notifier while a
// send waits for a manager that does not read.
struct ServiceNotifier::Queue {
    std::mutex mLock;
    std::condition_variable mWork;
    std::deque<std::string> mMessages;
    bool mbStop = false;
};

ServiceNotifier::ServiceNotifier()
{
    const char* lpszSocket = std::getenv("NOTIFY_SOCKET");
    cbEnabled = lpszSocket != nullptr && *lpszSocket != '\0';
    uint64_t liuMicros = 0;
    if (cbEnabled && sd_watchdog_enabled(0, &liuMicros) > 0) {
        ciuWatchdogMicros = liuMicros;
    }
    if (!cbEnabled) {
        return;
    }
    cpQueue = std::make_shared<Queue>();
    std::thread([lpQueue = cpQueue] {
        for (;;) {
            std::string lMessage;
            {
                std::unique_lock<std::mutex> lLock(lpQueue->mLock);
                lpQueue->mWork.wait(lLock, [&] { return lpQueue->mbStop || !lpQueue->mMessages.empty(); });
                if (lpQueue->mMessages.empty()) {
                    return;
                }
                lMessage = std::move(lpQueue->mMessages.front());
                lpQueue->mMessages.pop_front();
            }
            sd_notify(0, lMessage.c_str());
        }
    }).detach();
}

ServiceNotifier::~ServiceNotifier()
{
    if (cpQueue) {
        {
            std::lock_guard<std::mutex> lGuard(cpQueue->mLock);
            cpQueue->mbStop = true;
        }
        cpQueue->mWork.notify_one();
    }
}

bool ServiceNotifier::Send(const std::string& aText)
{
    if (!cpQueue) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lGuard(cpQueue->mLock);
        if (cpQueue->mMessages.size() >= MAX_WAITING) {
            return false;
        }
        cpQueue->mMessages.push_back(aText);
    }
    cpQueue->mWork.notify_one();
    return true;
}

void ServiceNotifier::Ready(const std::string& aStatus)
{
    Send("READY=1\nSTATUS=" + OneLine(aStatus));
}

void ServiceNotifier::Status(const std::string& aStatus)
{
    Send("STATUS=" + OneLine(aStatus));
}

bool ServiceNotifier::Watchdog(uint64_t aiuNowMicros)
{
    if (ciuWatchdogMicros == 0) {
        return false;
    }
    if (cbPinged && aiuNowMicros - ciuLastPing < ciuWatchdogMicros / 4) {
        return false;
    }
    cbPinged = true;
    ciuLastPing = aiuNowMicros;
    return Send("WATCHDOG=1");
}

void ServiceNotifier::Reloading(uint64_t aiuMonotonicMicros)
{
    Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(aiuMonotonicMicros));
}

void ServiceNotifier::Stopping()
{
    Send("STOPPING=1");
}
