/*
 * Tests waiting on a descriptor together with a HostWakeup, and a HostThread's id and lifetime.
 * The pipe is kept empty or filled on purpose, so that each wait has just one possible way to end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include "host/HostThread.h"
#include "host/HostWakeup.h"
#include "support/Waiting.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Pipe {
    int fds[2] = {-1, -1};
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
};
} // namespace

TEST(HostWakeup, WaitReadableAnswers)
{
    Pipe p;
    HostWakeup wakeup;
    ASSERT_TRUE(wakeup.IsValid());

    auto start = SteadyClock::now();
    EXPECT_EQ(HostWakeup::WaitReadable(p.fds[0], 0, &wakeup), HostWakeup::TIMED_OUT);
    EXPECT_EQ(HostWakeup::WaitReadable(p.fds[0], 40, &wakeup), HostWakeup::TIMED_OUT);
    EXPECT_GE(ElapsedMs(start), 40);

    ASSERT_EQ(write(p.fds[1], "x", 1), 1);
    EXPECT_EQ(HostWakeup::WaitReadable(p.fds[0], 0xFFFFFFFF, nullptr), HostWakeup::READABLE);
    char c;
    // Takes the byte out again, so that only the waker can end the next long wait.
    ASSERT_EQ(read(p.fds[0], &c, 1), 1);

    // The clock starts before the waker, so the bound below is exact.
    start = SteadyClock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(30ms);
        wakeup.Signal();
    });
    EXPECT_EQ(HostWakeup::WaitReadable(p.fds[0], 0xFFFFFFFF, &wakeup), HostWakeup::WOKEN);
    EXPECT_GE(ElapsedMs(start), 30);
    waker.join();
    // Clears the signal; the zero-time wait that follows then times out instead of reporting the
    // old wake-up.
    wakeup.Drain();
    EXPECT_EQ(HostWakeup::WaitReadable(p.fds[0], 0, &wakeup), HostWakeup::TIMED_OUT);

    EXPECT_EQ(HostWakeup::WaitReadable(-1, 0, nullptr), HostWakeup::TIMED_OUT) << "a negative fd is ignored by poll";
    // 9999 stands for a descriptor that is not open, which poll reports as invalid.
    EXPECT_EQ(HostWakeup::WaitReadable(9999, 10, nullptr), HostWakeup::FAILED);
}

TEST(HostThread, KnowsItsIdBeforeItRunsAndDetachesWhenDropped)
{
    struct Shared {
        uint32_t seen = 0;
    } shared;
    HostThread thread;
    ASSERT_TRUE(thread.Start([](void* arg) { static_cast<Shared*>(arg)->seen = HostThread::CurrentId(); }, &shared));
    const uint32_t id = thread.Id();
    // Join comes before shared.seen is read: the field is not atomic, and only the join orders the
    // thread's write before this read.
    thread.Join();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(shared.seen, id);
    EXPECT_NE(HostThread::CurrentId(), id);
    {
        HostThread dropped; // destroyed while running: detached, not an abort
        ASSERT_TRUE(dropped.Start([](void*) { std::this_thread::sleep_for(20ms); }, nullptr));
    }
    // Gives the detached thread, which sleeps 20 ms, time to end before the test returns.
    std::this_thread::sleep_for(50ms);
}
