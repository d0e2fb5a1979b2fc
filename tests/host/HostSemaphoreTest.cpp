#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
