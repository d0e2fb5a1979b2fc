#include "host/HostSemaphore.h"

#include <chrono>

HostSemaphore::HostSemaphore(uint32_t aiuInitialCount, uint32_t aiuMaxCount)
    : cCount(aiuInitialCount), cMaxCount(aiuMaxCount)
{
}

HostSemaphore::WaitResult HostSemaphore::Wait(int64_t ainTimeoutMs, const std::atomic<bool>* apInterrupt)
{
    std::unique_lock<std::mutex> lLock(cMutex);
    WaitResult lResult = WaitResult::TimedOut;
    auto lReady = [&] {
        if (cClosed) {
            lResult = WaitResult::Closed;
            return true;
        }
        if (cCount > 0) {
            lResult = WaitResult::Acquired;
            return true;
        }
        if (apInterrupt != nullptr && apInterrupt->load()) {
            lResult = WaitResult::Interrupted;
            return true;
        }
        return false;
    };
    if (ainTimeoutMs < 0) {
        cCondition.wait(lLock, lReady);
    } else {
        // The deadline is fixed once, so spurious wake-ups never stretch the wait.
        const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ainTimeoutMs);
        if (!cCondition.wait_until(lLock, lDeadline, lReady)) {
            return WaitResult::TimedOut;
        }
    }
    if (lResult == WaitResult::Acquired) {
        --cCount;
    }
    return lResult;
}

bool HostSemaphore::Release()
{
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        if (cClosed || cCount >= cMaxCount) {
            return false;
        }
        ++cCount;
    }
    cCondition.notify_one();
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
    std::lock_guard<std::mutex> lLock(cMutex);
    return cCount;
}
