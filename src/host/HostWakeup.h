#pragma once

#include <cstdint>

// A descriptor another thread can make readable, so that a thread waiting
// on a socket or file can be woken without signals.
class HostWakeup {
public:
    HostWakeup();
    ~HostWakeup();

    HostWakeup(const HostWakeup&) = delete;
    HostWakeup& operator=(const HostWakeup&) = delete;

    bool IsValid() const { return cFd >= 0; }
    void Signal();
    void Drain();

    enum { READABLE = 1, TIMED_OUT = 0, FAILED = -1, WOKEN = -2 };

    // Waits until aFd is readable (or reports an error or hang-up), the time
    // runs out, or apWakeup (may be null) is signalled. aiuTimeoutMs 0 only
    // checks; 0xFFFFFFFF waits without limit; any other value is honoured in
    // full, however long.
    static int WaitReadable(int aFd, uint32_t aiuTimeoutMs, const HostWakeup* apWakeup);

private:
    int cFd;
};
