#include "host/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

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

ServiceNotifier::ServiceNotifier()
{
    const char* lpszSocket = std::getenv("NOTIFY_SOCKET");
    cbEnabled = lpszSocket != nullptr && *lpszSocket != '\0';
    uint64_t liuMicros = 0;
    if (cbEnabled && sd_watchdog_enabled(0, &liuMicros) > 0) {
        ciuWatchdogMicros = liuMicros;
    }
}

bool ServiceNotifier::Send(const std::string& aText)
{
    return cbEnabled && sd_notify(0, aText.c_str()) > 0;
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
