#include "rtos/rtemsTaskFixture.h"

using namespace rtemstasktest;

namespace {

TEST(rtemsTask, SuspensionsAreCountedAndASuspendedTaskTakesNoStep)
{
    LoopTask task("CNT1");
    ASSERT_EQ(task.start(7), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(Advances(task.cSteps));
    EXPECT_EQ(task.cSeenArgument.load(), 7u);

    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(task.cSteps));
    EXPECT_EQ(task.suspend(), RTEMS_ALREADY_SUSPENDED);
    EXPECT_EQ(task.cLastStatus, RTEMS_ALREADY_SUSPENDED);
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(task.cSteps)) << "one suspension is still in force";
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(Advances(task.cSteps));
    EXPECT_EQ(task.resume(), RTEMS_INCORRECT_STATE);

    // The counting restarts cleanly.
    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(task.cSteps));
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(Advances(task.cSteps));
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
}

TEST(rtemsTask, SuspendParksPromptlyATaskBlockedInALongWait)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    rtemsSemaphore never("NEVR", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
    ASSERT_TRUE(never.successful());

    struct Kind {
        const char* label;
        std::function<int()> wait; // what the wait answered, as a number
        int interrupted;
    };
    const Kind kinds[] = {
        {"sleep", [] { return TaskWait::Sleep(600000) ? 1 : 0; }, 0},
        {"readable", [&] { return TaskWait::WaitReadable(fds[0], 600000); }, -1},
        {"readable forever", [&] { return TaskWait::WaitReadable(fds[0], 0xFFFFFFFF); }, -1},
        {"semaphore", [&] { return static_cast<int>(never.obtain(true, 0)); }, static_cast<int>(RTEMS_INTERNAL_ERROR)},
        {"timed semaphore", [&] { return static_cast<int>(never.obtain(true, 600000000)); },
         static_cast<int>(RTEMS_INTERNAL_ERROR)},
        {"wake_after", [] { return static_cast<int>(rtems_task_wake_after(600000)); }, 0},
    };
    for (const Kind& kind : kinds) {
        std::atomic<int> answers{0};
        std::atomic<int> lastAnswer{12345};
        std::atomic<bool> inWait{false};
        LoopTask task("WAIT", [&] {
            inWait = true;
            lastAnswer = kind.wait();
            answers.fetch_add(1);
        });
        ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL) << kind.label;
        ASSERT_TRUE(WaitFor([&] { return inWait.load(); })) << kind.label;
        std::this_thread::sleep_for(20ms);

        const auto start = SteadyClock::now();
        EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL) << kind.label;
        EXPECT_LT(ElapsedMs(start), 2000) << kind.label;
        EXPECT_EQ(answers.load(), 1) << kind.label;
        EXPECT_EQ(lastAnswer.load(), kind.interrupted) << kind.label;
        EXPECT_TRUE(HoldsStill(task.cSteps)) << kind.label;

        // Resumed, it goes back into the wait and can be stopped there again.
        inWait = false;
        EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL) << kind.label;
        EXPECT_TRUE(WaitFor([&] { return inWait.load(); })) << kind.label;
        const auto deleteStart = SteadyClock::now();
        EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL) << kind.label;
        EXPECT_LT(ElapsedMs(deleteStart), 2000) << kind.label;
        EXPECT_EQ(answers.load(), 2) << kind.label;
    }
    close(fds[0]);
    close(fds[1]);
}

// Bodies that never call the check point still stop: the first wait after
// a request is cut short, the next one parks (suspend) or ends the thread
// (delete). The suspensions stay counted.
TEST(rtemsTask, BodiesThatOnlyWaitAreSuspendedAndDeletedInTheirWaits)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1); // stays unread: always readable
    const struct {
        const char* label;
        std::function<bool()> wait;
    } kinds[] = {
        {"rtems_task_wake_after", [] { return rtems_task_wake_after(2) == RTEMS_SUCCESSFUL; }},
        {"wake_after of the wrapper", [] { return rtemsTask().wake_after(1000) == RTEMS_SUCCESSFUL; }},
        {"wake_after 0 (yield)", [] { return rtems_task_wake_after(0) == RTEMS_SUCCESSFUL; }},
        {"wake_when in the past", [] {
             const rtems_time_of_day past{2001, 1, 1, 0, 0, 0, 0};
             return rtems_task_wake_when(&past) == RTEMS_SUCCESSFUL;
         }},
        {"TaskWait::Sleep", [] { return TaskWait::Sleep(1); }},
        {"TaskWait::WaitReadable", [&] { return TaskWait::WaitReadable(fds[0], 1000) == 1; }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.label);
        auto task = std::make_unique<WaitOnlyTask>("ONLY", kind.wait);
        ASSERT_EQ(task->start(0), RTEMS_SUCCESSFUL);
        ASSERT_TRUE(Advances(task->cSteps));

        auto start = SteadyClock::now();
        EXPECT_EQ(task->suspend(), RTEMS_SUCCESSFUL);
        EXPECT_LT(ElapsedMs(start), 2000);
        EXPECT_TRUE(HoldsStill(task->cSteps));
        EXPECT_EQ(task->suspend(), RTEMS_ALREADY_SUSPENDED);
        EXPECT_EQ(task->resume(), RTEMS_SUCCESSFUL);
        EXPECT_TRUE(HoldsStill(task->cSteps)) << "one suspension is still in force";
        EXPECT_EQ(task->resume(), RTEMS_SUCCESSFUL);
        EXPECT_TRUE(Advances(task->cSteps));
        EXPECT_EQ(task->resume(), RTEMS_INCORRECT_STATE);

        start = SteadyClock::now();
        EXPECT_EQ(task->destroy(), RTEMS_SUCCESSFUL);
        EXPECT_LT(ElapsedMs(start), 2000);
        const uint64_t steps = task->cSteps.load();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(task->cSteps.load(), steps) << "a step after the delete";
    }
    close(fds[0]);
    close(fds[1]);
}

TEST(rtemsTask, ABodyThatOnlyObtainsASemaphoreStopsInTheObtain)
{
    rtemsSemaphore counts("CNTS", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
    ASSERT_TRUE(counts.successful());
    WaitOnlyTask task("SEMO", [&] { return counts.obtain(true, 0) == RTEMS_SUCCESSFUL; });
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(counts.release(), RTEMS_SUCCESSFUL);
    }
    ASSERT_TRUE(WaitFor([&] { return task.cSteps.load() == 3; }));

    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.cInterrupted.load(), 1u) << "the obtain it was blocked in answers once";
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(counts.release(), RTEMS_SUCCESSFUL);
    }
    EXPECT_TRUE(HoldsStill(task.cSteps)) << "a suspended task takes no count";
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(WaitFor([&] { return task.cSteps.load() == 8; }));
    EXPECT_EQ(task.cInterrupted.load(), 1u);
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.cInterrupted.load(), 2u);
}

// One request ends one wait early, however many waits the body then makes.
TEST(rtemsTask, EachRequestCutsShortOneWait)
{
    WaitOnlyTask task("ONCE", [] { return TaskWait::Sleep(600000); });
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.cInterrupted.load(), 1u);
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    // Resumed, the parked sleep goes ahead in full.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(task.cInterrupted.load(), 1u);
    EXPECT_EQ(task.cSteps.load(), 0u);
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.cInterrupted.load(), 2u) << "the delete cuts short the sleep it finds";
}

// A lock wait inside an Uninterrupted scope is neither cut short nor a
// place to park: suspend returns only once the lock has come and the body
// has moved on.
TEST(rtemsTask, UninterruptedWaitsRunToTheirEnd)
{
    rtemsSemaphore lock("LOCK", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
    ASSERT_TRUE(lock.successful());
    std::atomic<bool> inWait{false};
    std::atomic<int> answer{-1};
    LoopTask task("UNIN", [&] {
        TaskWait::Uninterrupted shortWait;
        inWait = true;
        answer = static_cast<int>(lock.obtain(true, 0));
        inWait = false;
    });
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return inWait.load(); }));
    const auto start = SteadyClock::now();
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        lock.release();
    });
    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_GE(ElapsedMs(start), 100);
    releaser.join();
    EXPECT_EQ(answer.load(), static_cast<int>(RTEMS_SUCCESSFUL));
    EXPECT_TRUE(HoldsStill(task.cSteps));
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
}

TEST(rtemsTask, WaitsOfARunningTaskStillWorkNormally)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> sleepAnswer{-5}, idleAnswer{-5}, readyAnswer{-5};
    std::atomic<long> sleptMs{0};
    OnceTask task("NORM", [&](OnceTask&) {
        const auto start = SteadyClock::now();
        sleepAnswer = TaskWait::Sleep(30) ? 1 : 0;
        sleptMs = ElapsedMs(start);
        idleAnswer = TaskWait::WaitReadable(fds[0], 20);
        readyAnswer = TaskWait::WaitReadable(fds[0], 5000);
    });
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return idleAnswer.load() != -5; }));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(WaitFor([&] { return task.cFinished.load(); }));
    EXPECT_EQ(sleepAnswer.load(), 1);
    EXPECT_GE(sleptMs.load(), 30);
    EXPECT_EQ(idleAnswer.load(), 0);
    EXPECT_EQ(readyAnswer.load(), 1);
    close(fds[0]);
    close(fds[1]);
}

TEST(rtemsTask, ObjectsATaskUsesMayBeFreedOnceSuspendOrDeleteReturns)
{
    // Under AddressSanitizer a step after the free would be reported.
    for (bool viaDelete : {false, true}) {
        auto data = std::make_unique<std::vector<uint64_t>>(64, 0);
        std::vector<uint64_t>* view = data.get();
        auto task = std::make_unique<LoopTask>("USE1", [view] {
            for (auto& word : *view) {
                ++word;
            }
            TaskWait::Sleep(1);
        });
        ASSERT_EQ(task->start(0), RTEMS_SUCCESSFUL);
        ASSERT_TRUE(Advances(task->cSteps));
        if (viaDelete) {
            EXPECT_EQ(task->destroy(), RTEMS_SUCCESSFUL);
            data.reset();
            std::this_thread::sleep_for(30ms);
            task.reset();
        } else {
            EXPECT_EQ(task->suspend(), RTEMS_SUCCESSFUL);
            data.reset();
            std::this_thread::sleep_for(30ms);
            task.reset(); // deletes the suspended task
        }
    }
}

} // namespace
