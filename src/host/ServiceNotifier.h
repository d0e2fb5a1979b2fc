#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Tells systemd how the service stands (sd_notify): ready, its status line,
// that it is reloading or stopping, and the watchdog's keep-alive. Does
// nothing where the process was not started with a notification socket
// (NOTIFY_SOCKET unset), so a run from a shell is unchanged. The messages
// go out from a thread of its own: a send to a manager that does not read
// waits, and the caller (the pacing loop) must not; beyond a few waiting,
// new ones are dropped.
class ServiceNotifier {
public:
    static constexpr size_t MAX_WAITING = 16;

    // Reads the environment once: the socket, and the watchdog's interval
    // when it is meant for this process.
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool IsEnabled() const { return cbEnabled; }
    // The interval systemd expects keep-alives within; 0 without watchdog.
    uint64_t WatchdogMicros() const { return ciuWatchdogMicros; }

    void Ready(const std::string& aStatus);
    void Status(const std::string& aStatus);
    // A keep-alive, sent when a quarter of the interval has passed since
    // the last one (aiuNowMicros on any monotonic clock); answers whether
    // it was queued.
    bool Watchdog(uint64_t aiuNowMicros);
    // Reload begins (RELOADING=1, with the monotonic time systemd asks
    // for) and ends (READY=1).
    void Reloading(uint64_t aiuMonotonicMicros);
    void Stopping();

private:
    struct Queue;
    bool Send(const std::string& aText);

    std::shared_ptr<Queue> cpQueue;

    bool cbEnabled = false;
    uint64_t ciuWatchdogMicros = 0;
    bool cbPinged = false;
    uint64_t ciuLastPing = 0;
};
