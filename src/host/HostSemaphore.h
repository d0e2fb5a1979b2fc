#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Counting semaphore with a maximum count and millisecond time-outs, on a
// mutex and a condition variable over the steady clock. A release past the
// maximum changes nothing (std::counting_semaphore leaves that undefined).
// A wait can be given a flag that ends it early: whoever sets the flag
// calls Interrupt() afterwards so the waiter sees it. A count that is there
// is taken, and a release nobody waits for is made, without the mutex.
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

    mutable std::mutex cMutex;
    std::condition_variable cCondition;
    std::atomic<uint32_t> cCount;
    const uint32_t cMaxCount;
    std::atomic<bool> cClosed{false};
    // Waiters inside the mutex: a release that sees none needs no wake-up.
    // Sequentially consistent with cCount, so a waiter that registered
    // after a release read 0 here sees that release's count.
    std::atomic<uint32_t> cWaiters{0};
};
