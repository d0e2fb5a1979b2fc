#include "host/HostSemaphore.h"

#include <chrono>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The futex is the atomic's own word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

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
    // The deadline is fixed once, so early wake-ups never stretch the wait.
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ainTimeoutMs);
    cWaiters.fetch_add(1);
    WaitResult lResult = WaitResult::TimedOut;
    for (;;) {
        const uint32_t liuSeen = cSequence.load();
        if (cClosed.load()) {
            lResult = WaitResult::Closed;
            break;
        }
        if (TryTake()) {
            lResult = WaitResult::Acquired;
            break;
        }
        if (apInterrupt != nullptr && apInterrupt->load()) {
            lResult = WaitResult::Interrupted;
            break;
        }
        timespec lUntil{};
        const timespec* lpUntil = nullptr;
        if (ainTimeoutMs >= 0) {
            if (std::chrono::steady_clock::now() >= lDeadline) {
                break;
            }
            // The steady clock is the host's monotonic one, the clock a
            // futex deadline is read on.
            const auto lNanos =
                std::chrono::duration_cast<std::chrono::nanoseconds>(lDeadline.time_since_epoch()).count();
            lUntil.tv_sec = static_cast<time_t>(lNanos / 1000000000);
            lUntil.tv_nsec = static_cast<long>(lNanos % 1000000000);
            lpUntil = &lUntil;
        }
        // Returns at once when the sequence moved since it was read; a
        // time-out, a signal or a wake-up all lead to another look.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&cSequence), FUTEX_WAIT_BITSET_PRIVATE, liuSeen, lpUntil,
                nullptr, FUTEX_BITSET_MATCH_ANY);
    }
    cWaiters.fetch_sub(1);
    return lResult;
}

void HostSemaphore::Wake(int aiCount)
{
    cSequence.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&cSequence), FUTEX_WAKE_PRIVATE, aiCount, nullptr, nullptr, 0);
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
        Wake(1);
    }
    return true;
}

void HostSemaphore::Interrupt()
{
    Wake(INT32_MAX);
}

void HostSemaphore::Close()
{
    cClosed = true;
    Wake(INT32_MAX);
}

uint32_t HostSemaphore::GetCount() const
{
    return cCount.load();
}
