#include "host/HostSemaphore.h"

#include <chrono>

HostSemaphore::HostSemaphore(uint32_t aiuInitialCount, uint32_t aiuMaxCount)
    : cCount(aiuInitialCount), cMaxCount(aiuMaxCount)
{
}

bool HostSemaphore::TryTake()
{
    uint32_t liuCount = cCount.load();
    while (liuCount > 0) {
        if (cCount.compare_exchange_weak(liuCount, liuCount - 1))
            return true;
    }
    return false;
}

HostSemaphore::WaitResult HostSemaphore::Wait(int64_t ainTimeoutMs, const std::atomic<bool>* apInterrupt)
{
    if (!cClosed.load() && TryTake())
        return WaitResult::Acquired;
    std::unique_lock<std::mutex> lLock(cMutex);
    cWaiters.fetch_add(1);
    WaitResult lResult = WaitResult::TimedOut;
    auto lReady = [&] {
        if (cClosed.load()) {
            lResult = WaitResult::Closed;
            return true;
        }
        if (TryTake()) {
            lResult = WaitResult::Acquired;
            return true;
        }
        if (apInterrupt != nullptr && apInterrupt->load()) {
            lResult = WaitResult::Interrupted;
            return true;
        }
        return false;
    };
    bool lbReady = true;
    if (ainTimeoutMs < 0) {
        cCondition.wait(lLock, lReady);
    } else {
        // The deadline is fixed once, so spurious wake-ups never stretch the wait.
        const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ainTimeoutMs);
        lbReady = cCondition.wait_until(lLock, lDeadline, lReady);
    }
    cWaiters.fetch_sub(1);
    return lbReady ? lResult : WaitResult::TimedOut;
}

bool HostSemaphore::Release()
{
    if (cClosed.load())
        return false;
    uint32_t liuCount = cCount.load();
    do {
        if (liuCount >= cMaxCount)
            return false;
    } while (!cCount.compare_exchange_weak(liuCount, liuCount + 1));
    if (cWaiters.load() > 0) {
        // Taking the mutex orders the wake-up after a waiter's last look at
        // the count, so it cannot fall between that look and its sleep.
        { std::lock_guard<std::mutex> lLock(cMutex); }
        cCondition.notify_one();
    }
    return true;
}

void HostSemaphore::Interrupt()
{
    // Taking the mutex orders this after a waiter's flag check, so the
    // notification cannot fall between its check and its sleep.
    { std::lock_guard<std::mutex> lLock(cMutex); }
    cCondition.notify_all();
}

void HostSemaphore::Close()
{
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cClosed = true;
    }
    cCondition.notify_all();
}

uint32_t HostSemaphore::GetCount() const
{
    return cCount.load();
}
