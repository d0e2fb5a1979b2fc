#include "support/ManualClock.h"

#include <chrono>

uint64_t ManualClock::NowMs()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    return ciuNowMs;
}

bool ManualClock::SleepUntilMs(uint64_t aiuDeadlineMs)
{
    std::unique_lock<std::mutex> lLock(cMutex);
    ++ciSleepers;
    ciuDeadlineMs = aiuDeadlineMs;
    cChanged.notify_all();
    cChanged.wait(lLock, [&] { return cbStopped || ciuNowMs >= aiuDeadlineMs; });
    --ciSleepers;
    cChanged.notify_all();
    return !cbStopped;
}

void ManualClock::Advance(uint64_t aiuMs)
{
    std::lock_guard<std::mutex> lLock(cMutex);
    ciuNowMs += aiuMs;
    cChanged.notify_all();
}

void ManualClock::Set(uint64_t aiuNowMs)
{
    std::lock_guard<std::mutex> lLock(cMutex);
    ciuNowMs = aiuNowMs;
    cChanged.notify_all();
}

bool ManualClock::WaitForSleeper(uint64_t* apiuDeadlineMs, uint32_t aiuRealTimeoutMs)
{
    std::unique_lock<std::mutex> lLock(cMutex);
    // A sleeper whose deadline has come is on its way out, not asleep.
    const bool lbCame = cChanged.wait_for(lLock, std::chrono::milliseconds(aiuRealTimeoutMs),
                                          [&] { return ciSleepers > 0 && ciuNowMs < ciuDeadlineMs; });
    if (lbCame && apiuDeadlineMs != nullptr)
        *apiuDeadlineMs = ciuDeadlineMs;
    return lbCame;
}

bool ManualClock::WakeSleeper(uint32_t aiuRealTimeoutMs)
{
    uint64_t liuDeadline = 0;
    if (!WaitForSleeper(&liuDeadline, aiuRealTimeoutMs))
        return false;
    Set(liuDeadline);
    return true;
}

void ManualClock::Stop()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    cbStopped = true;
    cChanged.notify_all();
}
