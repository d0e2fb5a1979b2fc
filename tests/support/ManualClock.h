#pragma once

#include "rtos/MonotonicClock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A clock that moves only when the test moves it. A sleep on it waits until
// the test has moved the time to its deadline (or Stop was called), so a
// thread that goes by the clock runs its passes exactly when the test says,
// without waiting real time.
class ManualClock : public MonotonicClock {
public:
    explicit ManualClock(uint64_t aiuStartMs = 0) : ciuNowMs(aiuStartMs) {}

    uint64_t NowMs() override;
    // False only once Stop has been called.
    bool SleepUntilMs(uint64_t aiuDeadlineMs) override;

    void Advance(uint64_t aiuMs);
    void Set(uint64_t aiuNowMs);
    // Waits (real time, at most aiuRealTimeoutMs) until a thread sleeps on
    // the clock, and answers its deadline; false when none came.
    bool WaitForSleeper(uint64_t* apiuDeadlineMs = nullptr, uint32_t aiuRealTimeoutMs = 20000);
    // Moves the time to the deadline of the thread sleeping on the clock,
    // once one does: the sleeper goes on. False when none came.
    bool WakeSleeper(uint32_t aiuRealTimeoutMs = 20000);
    // Every sleep, now and later, ends at once with false.
    void Stop();

private:
    std::mutex cMutex;
    std::condition_variable cChanged;
    uint64_t ciuNowMs;
    int ciSleepers = 0;
    uint64_t ciuDeadlineMs = 0;
    bool cbStopped = false;
};
