#pragma once

#include <atomic>
#include <cstdint>

// Counting semaphore with a maximum count and millisecond time-outs over
// the steady clock, waiting on the host's futex. A release past the
// maximum changes nothing (std::counting_semaphore leaves that undefined).
// A wait can be given a flag that ends it early: whoever sets the flag
// calls Interrupt() afterwards so the waiter sees it. A count that is there
// is taken, and a release nobody waits for is made, without a system call;
// a release that has a waiter wakes it with one (a mutex and condition
// variable took three: the waiter re-locked and unlocked the mutex).
class HostSemaphore {
public:
    enum class WaitResult { Acquired, TimedOut, Interrupted, Closed };

    static constexpr uint32_t DEFAULT_MAX_COUNT = 1000;
    // Time-out value that waits without limit.
    static constexpr int64_t FOREVER = -1;

    explicit HostSemaphore(uint32_t aiuInitialCount, uint32_t aiuMaxCount = DEFAULT_MAX_COUNT);

    HostSemaphore(const HostSemaphore&) = delete;
    HostSemaphore& operator=(const HostSemaphore&) = delete;

    // Takes one count, waiting at most ainTimeoutMs (FOREVER: no limit).
    // An available count is taken even when the flag is already set.
    WaitResult Wait(int64_t ainTimeoutMs, const std::atomic<bool>* apInterrupt = nullptr);

    // Adds one count; false (and no change) when the count is at its maximum
    // or the semaphore is closed.
    bool Release();

    // Wakes every waiter so it re-reads its interrupt flag.
    void Interrupt();

    // Ends all present and future waits with Closed.
    void Close();

    uint32_t GetCount() const;

private:
    // Takes one count if there is one.
    bool TryTake();

    // Wakes aiCount waiters of cSequence (all with INT32_MAX).
    void Wake(int aiCount);

    std::atomic<uint32_t> cCount;
    const uint32_t cMaxCount;
    std::atomic<bool> cClosed{false};
    // Raised by every release that has a waiter, by Interrupt and by Close;
    // a waiter sleeps only while it still holds the value it read before
    // its last look at the count, the flag and the closing, so no wake-up
    // falls between that look and its sleep.
    std::atomic<uint32_t> cSequence{0};
    // Waiters: a release that sees none needs no wake-up. Sequentially
    // consistent with cCount, so a waiter that registered after a release
    // read 0 here sees that release's count.
    std::atomic<uint32_t> cWaiters{0};
};
