/*
 * Wakes a polling thread through an eventfd counter: Signal adds to it, which makes the descriptor
 * readable, and Drain reads it back to zero. WaitReadable polls the caller's descriptor beside it
 * and never drains, so WOKEN is answered again until Drain is called.
 */
#include "host/HostWakeup.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Non-blocking, so Drain returns at once when nothing was signalled.
HostWakeup::HostWakeup() : cFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HostWakeup::~HostWakeup()
{
    if (cFd >= 0) {
        close(cFd);
    }
}

void HostWakeup::Signal()
{
    if (cFd >= 0) {
        const uint64_t lOne = 1;
        [[maybe_unused]] ssize_t lN = write(cFd, &lOne, sizeof lOne);
    }
}

void HostWakeup::Drain()
{
    if (cFd >= 0) {
        // One read takes the whole counter: three signals before it count as one wake-up.
        uint64_t lValue;
        [[maybe_unused]] ssize_t lN = read(cFd, &lValue, sizeof lValue);
    }
}

int HostWakeup::WaitReadable(int aFd, uint32_t aiuTimeoutMs, const HostWakeup* apWakeup)
{
    using SteadyClock = std::chrono::steady_clock;
    const bool lForever = aiuTimeoutMs == 0xFFFFFFFFu;
    const auto lDeadline = SteadyClock::now() + std::chrono::milliseconds(aiuTimeoutMs);
    pollfd lFds[2] = {{aFd, POLLIN, 0}, {apWakeup != nullptr ? apWakeup->cFd : -1, POLLIN, 0}};
    const nfds_t lCount = (apWakeup != nullptr && apWakeup->cFd >= 0) ? 2 : 1;
    for (;;) {
        int lSlice = -1;
        if (!lForever) {
            // Round up so a wait never ends before its deadline.
            const auto lLeft = std::chrono::ceil<std::chrono::milliseconds>(lDeadline - SteadyClock::now()).count();
            // poll takes an int, so long waits go in slices: 2500000 ms becomes two of 1000000 and
            // one of 500000.
            lSlice = lLeft <= 0 ? 0 : (lLeft > 1000000 ? 1000000 : static_cast<int>(lLeft));
        }
        lFds[0].revents = 0;
        lFds[1].revents = 0;
        const int lResult = poll(lFds, lCount, lSlice);
        if (lResult < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FAILED;
        }
        // Looked at first, so a wake-up wins when both descriptors are ready.
        if (lCount == 2 && lFds[1].revents != 0) {
            return WOKEN;
        }
        if (lFds[0].revents & POLLNVAL) {
            return FAILED;
        }
        if (lFds[0].revents != 0) {
            return READABLE; // errors and hang-ups too: the read reports them
        }
        if (!lForever && SteadyClock::now() >= lDeadline) {
            return TIMED_OUT;
        }
    }
}
