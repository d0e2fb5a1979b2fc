#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/HostSemaphore.h"
#include "support/Waiting.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Result = HostSemaphore::WaitResult;
} // namespace

TEST(HostSemaphore, ReleaseBeyondTheMaximumChangesNothing)
{
    HostSemaphore sem(999, 1000);
    EXPECT_TRUE(sem.Release());
    EXPECT_EQ(sem.GetCount(), 1000u);
    EXPECT_FALSE(sem.Release());
    EXPECT_EQ(sem.GetCount(), 1000u);
    EXPECT_EQ(sem.Wait(0), Result::Acquired);
    EXPECT_EQ(sem.GetCount(), 999u);
}

TEST(HostSemaphore, TimedWaitNeverEndsEarly)
{
    HostSemaphore sem(0);
    for (int64_t limit : {0, 1, 30}) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(sem.Wait(limit), Result::TimedOut);
        EXPECT_GE(ElapsedMs(start), limit);
        EXPECT_LT(ElapsedMs(start), limit * 10 + 500);
    }
}

TEST(HostSemaphore, InterruptFlagEndsOnlyAWaitThatWouldBlock)
{
    HostSemaphore sem(1);
    std::atomic<bool> flag{true};
    EXPECT_EQ(sem.Wait(HostSemaphore::FOREVER, &flag), Result::Acquired) << "a free count is taken";
    EXPECT_EQ(sem.Wait(HostSemaphore::FOREVER, &flag), Result::Interrupted);

    flag = false;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(sem.Wait(HostSemaphore::FOREVER, &flag)); });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(result.load(), -1);
    flag = true;
    sem.Interrupt();
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(Result::Interrupted));
    EXPECT_EQ(sem.GetCount(), 0u);
}

TEST(HostSemaphore, CloseEndsPresentAndLaterWaits)
{
    HostSemaphore sem(0);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(sem.Wait(HostSemaphore::FOREVER)); });
    std::this_thread::sleep_for(30ms);
    sem.Close();
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(Result::Closed));
    EXPECT_EQ(sem.Wait(10), Result::Closed);
    EXPECT_FALSE(sem.Release());
}

// Hand-offs between threads that each have to wake the other lose no
// wake-up: two threads bat a count to and fro, and several waiters share
// the releases of several threads, every count taken once and no waiter
// left asleep (each wait is bounded, so a lost wake-up shows as a time-out).
TEST(HostSemaphore, NoWakeUpIsLostBetweenThreads)
{
    constexpr int kRounds = 5000;
    HostSemaphore ping(0);
    HostSemaphore pong(0);
    std::atomic<int> timedOut{0};
    std::thread batter([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (ping.Wait(5000) != Result::Acquired) {
                ++timedOut;
            }
            pong.Release();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Release();
        if (pong.Wait(5000) != Result::Acquired) {
            ++timedOut;
        }
    }
    batter.join();
    EXPECT_EQ(timedOut.load(), 0);

    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    HostSemaphore shared(0, kThreads * kEach);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                if (shared.Wait(5000) == Result::Acquired) {
                    ++taken;
                } else {
                    ++timedOut;
                }
            }
        });
    }
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(shared.Release());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(taken.load(), kThreads * kEach);
    EXPECT_EQ(timedOut.load(), 0);
    EXPECT_EQ(shared.GetCount(), 0u);
}
