/*
 * Runs the task directives and the rtemsTask wrapper against real threads and checks their status
 * codes, suspension counts, waits, priorities and shutdown. Three small task classes supply most
 * of the bodies: one loops through a check point, one runs a function once, one does nothing but
 * wait. The test thread starts such a task, watches its atomic counters, then suspends, resumes or
 * destroys it and looks at the counters again. The slot table is shared by the whole process and
 * one test expects ids from 0 upwards, so tasks must be given back before a test ends. Real-time
 * mode and shutdown are tried in separate processes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "host/RealTime.h"
#include "rtos/SemaphoreDirectives.h"
#include "rtos/TaskDirectives.h"
#include "rtos/TaskWait.h"
#include "rtos/rtemsSemaphore.h"
#include "rtos/rtemsTask.h"
#include "support/ChildProcess.h"
#include "support/Waiting.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A task whose body runs a step function in a loop, with a check point at
// the top of each pass, and counts the passes.
class LoopTask : public rtemsTask {
public:
    // The default step sleeps for a millisecond, so the loop makes steady progress without taking
    // a whole CPU.
    explicit LoopTask(const char* name, std::function<void()> step = [] { TaskWait::Sleep(1); })
        : rtemsTask(name, 35, 8192, 1024, 0, 1024, 0, 0, 0), cStep(std::move(step))
    {
    }
    // The thread runs this class's body and uses its members, so it has to end here. By the time
    // the base destructor runs, cStep and the counters are already gone. A second destroy() after
    // an explicit one is merely refused.
    ~LoopTask() override { destroy(); }

    void body(uint32_t argument) override
    {
        cSeenArgument = argument;
        for (;;) {
            TaskWait::CheckPoint();
            // Counted before the step runs, so a step that blocks for long is already visible in
            // cSteps. The shutdown test depends on this to see that its stuck task has entered the
            // loop.
            cSteps.fetch_add(1);
            cStep();
        }
    }

    std::atomic<uint64_t> cSteps{0};
    std::atomic<uint32_t> cSeenArgument{0};

private:
    std::function<void()> cStep;
};

// A body that runs a function once and returns.
class OnceTask : public rtemsTask {
public:
    OnceTask(const char* name, std::function<void(OnceTask&)> work)
        : rtemsTask(name, 35, 8192, 1024, 0, 1024, 0, 0, 0), cWork(std::move(work))
    {
    }
    ~OnceTask() override { destroy(); }
    void body(uint32_t) override
    {
        cWork(*this);
        // Reached only when the work returns. A task that deletes itself inside the work leaves
        // this false.
        cFinished = true;
    }
    std::atomic<bool> cFinished{false};

private:
    std::function<void(OnceTask&)> cWork;
};

// A body without a check point: it repeats one wait and counts the waits
// that answered "done" (the answer the step function gives as true).
class WaitOnlyTask : public rtemsTask {
public:
    WaitOnlyTask(const char* name, std::function<bool()> wait)
        : rtemsTask(name, 35, 8192, 1024, 0, 1024, 0, 0, 0), cWait(std::move(wait))
    {
    }
    ~WaitOnlyTask() override { destroy(); }
    void body(uint32_t) override
    {
        for (;;) {
            // The wait is the one place in this loop where a suspend or delete can take hold. The
            // two counters separate waits that ran to their end from waits that were cut short.
            if (cWait()) {
                cSteps.fetch_add(1);
            } else {
                cInterrupted.fetch_add(1);
            }
        }
    }
    std::atomic<uint64_t> cSteps{0};
    std::atomic<uint64_t> cInterrupted{0};

private:
    std::function<bool()> cWait;
};

// Steps stay still over a quiet period long enough for several passes.
bool HoldsStill(const std::atomic<uint64_t>& steps)
{
    // Meant to be called after suspend() has returned. With steps about a millisecond apart, a
    // thread that is still running would change the count well within the 60 ms.
    const uint64_t before = steps.load();
    std::this_thread::sleep_for(60ms);
    return steps.load() == before;
}

bool Advances(const std::atomic<uint64_t>& steps)
{
    // Asks for three further steps, so from a count of 10 it waits for 13. A single step already
    // under way when the count was read therefore does not pass for a running loop.
    const uint64_t before = steps.load();
    return WaitFor([&] { return steps.load() > before + 2; });
}

} // namespace

TEST(TaskDirectives, SlotsAreGivenLowestFirstAndTheFiftyFirstIsRefused)
{
    std::vector<std::unique_ptr<rtemsTask>> tasks;
    // Ids 0 to 49 come out in this order only if the process holds no other task at this point, so
    // a test that leaks a task would make this one fail.
    for (uint32_t i = 0; i < 50; ++i) {
        tasks.push_back(std::make_unique<rtemsTask>("TSK", 1, 0, 0, 0, 0, 0, 0, 0));
        ASSERT_TRUE(tasks.back()->successful());
        EXPECT_EQ(tasks.back()->cId, i);
        EXPECT_TRUE(tasks.back()->cOwner);
    }
    rtemsTask extra("XTRA", 1, 0, 0, 0, 0, 0, 0, 0);
    // A refused creation leaves the wrapper in the same resting state as a default one, with the
    // self id rather than a slot number. It owns nothing, so its destructor has nothing to give
    // back.
    EXPECT_EQ(extra.cLastStatus, RTEMS_UNSATISFIED);
    EXPECT_EQ(extra.cId, RTEMS_SELF);
    EXPECT_EQ(extra.cName, RTEMS_SELF_NAME);
    EXPECT_STREQ(extra.cNameText, "SELF");
    EXPECT_FALSE(extra.cOwner);

    // A freed slot is the next one given.
    tasks[3].reset();
    rtemsTask again("AGN", 1, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(again.cId, 3u);
    EXPECT_STREQ(again.cNameText, "AGN ");
}

TEST(TaskDirectives, IdentAnswers)
{
    rtemsTask first("SAME", 1, 0, 0, 0, 0, 0, 0, 0);
    rtemsTask second("SAME", 1, 0, 0, 0, 0, 0, 0, 0);
    rtems_id id = 99;
    // Name 0 asks for the calling task. The answer is the self id, not a slot number, and it
    // succeeds even though this thread runs no task.
    EXPECT_EQ(rtems_task_ident(0, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, RTEMS_SELF);
    // The word spells "SAME", which both tasks carry. The lookup answers with the one created
    // first, which also has the lower slot.
    EXPECT_EQ(rtems_task_ident(0x53414d45, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, first.cId);
    EXPECT_EQ(rtems_task_ident(0x4e4f4e45, 0, &id), RTEMS_INVALID_NAME);

    // The two-argument constructor looks up an existing task by name instead of creating one. Such
    // a wrapper can act on the task but does not own it, so its end leaves the task in place.
    rtemsTask viewer("SAME", 0);
    EXPECT_TRUE(viewer.successful());
    EXPECT_EQ(viewer.cId, first.cId);
    EXPECT_FALSE(viewer.cOwner);
    rtemsTask nobody("NONE", 0);
    EXPECT_EQ(nobody.cLastStatus, RTEMS_INVALID_NAME);
    EXPECT_EQ(nobody.cId, RTEMS_SELF);
}

TEST(TaskDirectives, BadIdsAndUnstartedTasks)
{
    rtems_id id = 99;
    // Created through the directive, so no wrapper will delete it. The table below does that in
    // its last rows.
    ASSERT_EQ(rtems_task_create(0x554e5354, 1, 0, 0, 0, &id), RTEMS_SUCCESSFUL);
    const rtems_task_entry entry = [](rtems_task_argument) {};
    // The directives are called while the table is being initialised, in row order, because braced
    // initialisers are evaluated from first to last. The order matters: the task must exist
    // unstarted until "delete of an unstarted task", and "delete again" must then find its slot
    // empty. A row that needs the task has to stay above the deletion.
    const struct {
        const char* label;
        rtems_status_code answer;
        rtems_status_code expected;
    } cases[] = {
        {"start without entry", rtems_task_start(id, nullptr, 0), RTEMS_INVALID_ADDRESS},
        {"start of an empty slot", rtems_task_start(id + 1, entry, 0), RTEMS_INVALID_ID},
        {"start of the self id", rtems_task_start(RTEMS_SELF, entry, 0), RTEMS_INVALID_ID},
        {"suspend of an unstarted task", rtems_task_suspend(id), RTEMS_INTERNAL_ERROR},
        {"resume of an unstarted task", rtems_task_resume(id), RTEMS_INCORRECT_STATE},
        {"suspend of an empty slot", rtems_task_suspend(id + 1), RTEMS_INTERNAL_ERROR},
        {"suspend of self from a thread with no task", rtems_task_suspend(RTEMS_SELF), RTEMS_INTERNAL_ERROR},
        {"suspend above the self id", rtems_task_suspend(51), RTEMS_INTERNAL_ERROR},
        {"resume of an empty slot", rtems_task_resume(id + 1), RTEMS_INVALID_ID},
        {"delete of an empty slot", rtems_task_delete(id + 1), RTEMS_INVALID_ID},
        {"delete of self from a thread with no task", rtems_task_delete(RTEMS_SELF), RTEMS_INVALID_ID},
        {"priority of an empty slot", rtems_task_set_priority(id + 1, 0, nullptr), RTEMS_INVALID_ID},
        {"restart of anything", rtems_task_restart(77, 0), RTEMS_SUCCESSFUL},
        {"delete of an unstarted task", rtems_task_delete(id), RTEMS_SUCCESSFUL},
        {"delete again", rtems_task_delete(id), RTEMS_INVALID_ID},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer, c.expected) << c.label;
    }
}

TEST(rtemsTask, SuspensionsAreCountedAndASuspendedTaskTakesNoStep)
{
    LoopTask task("CNT1");
    ASSERT_EQ(task.start(7), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(Advances(task.cSteps));
    EXPECT_EQ(task.cSeenArgument.load(), 7u);

    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(task.cSteps));
    // The answer says already suspended, yet the request still counts. The depth goes from 1 to 2,
    // the first resume brings it back to 1, the second to 0, and only then does the task run. A
    // third resume has nothing to undo and is refused.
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
    // The semaphore starts with no count and is not released, and nothing is written to the pipe.
    // None of the waits below can be satisfied, so an early answer must come from the suspend or
    // delete.
    rtemsSemaphore never("NEVR", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
    ASSERT_TRUE(never.successful());

    struct Kind {
        const char* label;
        std::function<int()> wait; // what the wait answered, as a number
        // What a wait answers when cut short depends on the call: false for Sleep, -1 for
        // WaitReadable and RTEMS_INTERNAL_ERROR for obtain. rtems_task_wake_after answers 0, which
        // is RTEMS_SUCCESSFUL, so its caller cannot tell a shortened sleep from a full one.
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
        // Declared before the task so that they outlive it. The task's destructor ends the thread,
        // which may write to them until then.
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
        // inWait is set just before the call, so this pause gives the thread time to block inside
        // the wait itself.
        std::this_thread::sleep_for(20ms);

        const auto start = SteadyClock::now();
        EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL) << kind.label;
        EXPECT_LT(ElapsedMs(start), 2000) << kind.label;
        // suspend() returns once the thread has parked. By then the body has left its wait, stored
        // the answer and come round to the check point, so these values can be read without
        // polling.
        EXPECT_EQ(answers.load(), 1) << kind.label;
        EXPECT_EQ(lastAnswer.load(), kind.interrupted) << kind.label;
        EXPECT_TRUE(HoldsStill(task.cSteps)) << kind.label;

        // Resumed, it goes back into the wait and can be stopped there again.
        inWait = false;
        // The flag was cleared while the task was still parked. Cleared after the resume, it could
        // wipe out the mark set by the new pass, and the wait below would hang on a task already
        // blocked.
        EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL) << kind.label;
        EXPECT_TRUE(WaitFor([&] { return inWait.load(); })) << kind.label;
        const auto deleteStart = SteadyClock::now();
        EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL) << kind.label;
        EXPECT_LT(ElapsedMs(deleteStart), 2000) << kind.label;
        // One answer came from the suspend and one from the delete, so the delete also let the
        // body finish its step before the thread ended at the check point.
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
             // A time already past means no sleep, so this body goes round without blocking, much
             // as with wake_after 0. It has to be stoppable in the call all the same, since it has
             // no check point.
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
        // As with a body that has a check point, this second request raises the depth to 2,
        // although the thread is parked inside a wait function here. Two resumes are needed before
        // the steps move again.
        EXPECT_EQ(task->suspend(), RTEMS_ALREADY_SUSPENDED);
        EXPECT_EQ(task->resume(), RTEMS_SUCCESSFUL);
        EXPECT_TRUE(HoldsStill(task->cSteps)) << "one suspension is still in force";
        EXPECT_EQ(task->resume(), RTEMS_SUCCESSFUL);
        EXPECT_TRUE(Advances(task->cSteps));
        EXPECT_EQ(task->resume(), RTEMS_INCORRECT_STATE);

        start = SteadyClock::now();
        EXPECT_EQ(task->destroy(), RTEMS_SUCCESSFUL);
        EXPECT_LT(ElapsedMs(start), 2000);
        // destroy() ends the thread but not the C++ object, so the counter can still be read. A
        // thread that had survived would move it during the pause that follows.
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
    // With all three counts taken, the task is in its fourth obtain or about to enter it. Either
    // way that obtain is the one cut short, which is why exactly one interruption is expected
    // after the suspend.
    ASSERT_TRUE(WaitFor([&] { return task.cSteps.load() == 3; }));

    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.cInterrupted.load(), 1u) << "the obtain it was blocked in answers once";
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(counts.release(), RTEMS_SUCCESSFUL);
    }
    EXPECT_TRUE(HoldsStill(task.cSteps)) << "a suspended task takes no count";
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    // The five counts released during the suspension were kept by the semaphore, so 3 + 5 = 8. A
    // smaller total would mean that the parked task had swallowed a count.
    EXPECT_TRUE(WaitFor([&] { return task.cSteps.load() == 8; }));
    EXPECT_EQ(task.cInterrupted.load(), 1u);
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.cInterrupted.load(), 2u);
}

// One request ends one wait early, however many waits the body then makes.
TEST(rtemsTask, EachRequestCutsShortOneWait)
{
    // A ten-minute sleep cannot finish during the test, so cSteps stays at 0 and cInterrupted
    // shows how many requests have cut a sleep short.
    WaitOnlyTask task("ONCE", [] { return TaskWait::Sleep(600000); });
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    // The first sleep was cut short and the body called Sleep again at once. That second call
    // parked instead of answering, so the count stops at 1.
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
        // Lives until the end of the step and so covers the whole obtain. Its scope closes before
        // the loop comes back to the check point, which is where the pending suspend takes hold.
        TaskWait::Uninterrupted shortWait;
        inWait = true;
        answer = static_cast<int>(lock.obtain(true, 0));
        inWait = false;
    });
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return inWait.load(); }));
    // Taken before the releasing thread exists, so its 100 ms sleep lies wholly inside the
    // measured time. A suspend that cut the obtain short would return sooner and fail the lower
    // bound.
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
    // The task is deleted while parked at the check point. If it were resumed first, it would
    // enter another uninterrupted obtain that nothing releases.
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
}

TEST(rtemsTask, WaitsOfARunningTaskStillWorkNormally)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // -5 is not an answer of any of these waits, so it marks a result that has not been stored
    // yet.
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
    // The byte may be written only after the 20 ms wait has timed out with 0. Written earlier, it
    // would make that wait answer 1 as well.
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
        // The step gets a plain pointer because the owner is reset while the task object still
        // exists. It must not be followed once suspend() or destroy() has returned.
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
            // The vector is already gone, so the parked thread has to end from where it stands.
            // One more pass through the step would touch freed memory.
            task.reset(); // deletes the suspended task
        }
    }
}

TEST(rtemsTask, RestartAndOwnership)
{
    LoopTask owner("OWNR");
    ASSERT_EQ(owner.start(1), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(Advances(owner.cSteps));

    // restart() stores the new argument in the wrapper and does nothing else to the thread.
    // cArgument becomes 9, while the body goes on with the 1 it was started with.
    EXPECT_EQ(owner.restart(9), RTEMS_SUCCESSFUL);
    EXPECT_EQ(owner.cArgument, 9u);
    EXPECT_TRUE(Advances(owner.cSteps));
    EXPECT_EQ(owner.cSeenArgument.load(), 1u) << "the running thread is not touched";

    rtemsTask viewer("OWNR", 0);
    ASSERT_TRUE(viewer.successful());
    EXPECT_EQ(viewer.restart(0), RTEMS_NOT_OWNER_OF_RESOURCE);
    EXPECT_EQ(viewer.start(0), RTEMS_NOT_OWNER_OF_RESOURCE);
    EXPECT_EQ(viewer.destroy(), RTEMS_NOT_OWNER_OF_RESOURCE);
    EXPECT_EQ(viewer.cId, owner.cId);
    EXPECT_TRUE(Advances(owner.cSteps)) << "a refused destroy changes nothing";
    // A wrapper that already stands for a task refuses create(), whether it owns the task or only
    // views it. attach() on an owner is refused too, with a different code. Otherwise the wrapper
    // would lose hold of a running task.
    EXPECT_EQ(viewer.create("NEW", 1, 0, 0, 0, 0, 0, 0, 0), RTEMS_ILLEGAL_ON_SELF);
    EXPECT_EQ(owner.create("NEW", 1, 0, 0, 0, 0, 0, 0, 0), RTEMS_ILLEGAL_ON_SELF);
    EXPECT_EQ(owner.attach("OWNR", 0), RTEMS_UNSATISFIED);

    // A non-owner may still suspend and resume.
    EXPECT_EQ(viewer.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(owner.cSteps));
    EXPECT_EQ(viewer.resume(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(Advances(owner.cSteps));

    // Copying takes the id, name and argument but not the ownership. With a single owner, the end
    // of a copy cannot delete the task under the others.
    rtemsTask copy(owner);
    EXPECT_EQ(copy.cId, owner.cId);
    EXPECT_EQ(copy.cArgument, 9u);
    EXPECT_FALSE(copy.cOwner);
    rtemsTask assigned;
    assigned = owner;
    EXPECT_EQ(assigned.cId, owner.cId);
    EXPECT_STREQ(assigned.cNameText, "OWNR");
    EXPECT_FALSE(assigned.cOwner);
    // The cast selects the base class assignment, as LoopTask has none of its own: its atomic
    // members cannot be copied.
    static_cast<rtemsTask&>(owner) = assigned; // an owner keeps what it has
    EXPECT_TRUE(owner.cOwner);

    // Saved first because destroy() puts the wrapper back to the self id, and the last check needs
    // the old slot number.
    const rtems_id slot = owner.cId;
    EXPECT_EQ(owner.destroy(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(owner.cId, RTEMS_SELF);
    EXPECT_STREQ(owner.cNameText, "SELF");
    EXPECT_EQ(rtems_task_suspend(slot), RTEMS_INTERNAL_ERROR);
}

TEST(rtemsTask, ABodyThatReturnsKeepsItsSlotUntilDestroyed)
{
    OnceTask task("ONCE", [](OnceTask&) {});
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return task.cFinished.load(); }));
    rtems_id id = 99;
    // The word spells "ONCE". The thread has run out, but the lookup still finds the task, so a
    // returning body does not free its slot or name.
    EXPECT_EQ(rtems_task_ident(0x4f4e4345, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, task.cId);
    // The ended thread can be suspended and resumed without hanging.
    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.resume(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_task_ident(0x4f4e4345, 0, &id), RTEMS_INVALID_NAME);
}

TEST(rtemsTask, StartingAgainMakesAFurtherThreadAndLeavesTheSuspendedOneParked)
{
    std::atomic<uint64_t> firstThreadSteps{0};
    std::atomic<int> threads{0};
    class TwoStarts : public rtemsTask {
    public:
        TwoStarts(std::atomic<uint64_t>& first, std::atomic<int>& threads)
            : rtemsTask("TWO", 35, 8192, 0, 0, 0, 0, 0, 0), cFirst(first), cThreads(threads)
        {
        }
        ~TwoStarts() override { destroy(); }
        void body(uint32_t) override
        {
            // fetch_add answers the old value, so the first thread sees 0 and the second sees 1.
            // The flag is local to each thread's stack, while both threads share this one object
            // and its cSteps.
            const bool first = cThreads.fetch_add(1) == 0;
            for (;;) {
                TaskWait::CheckPoint();
                cSteps.fetch_add(1);
                if (first) {
                    cFirst.fetch_add(1);
                }
                TaskWait::Sleep(1);
            }
        }
        std::atomic<uint64_t> cSteps{0};

    private:
        std::atomic<uint64_t>& cFirst;
        std::atomic<int>& cThreads;
    } task(firstThreadSteps, threads);

    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(Advances(task.cSteps));
    ASSERT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    // The first thread is still suspended here. The new one starts with no suspension of its own,
    // so cSteps moves again while firstThreadSteps stays still.
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(Advances(task.cSteps));
    EXPECT_EQ(threads.load(), 2);
    EXPECT_TRUE(HoldsStill(firstThreadSteps));
    // Suspend now acts on the newer thread.
    EXPECT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(task.cSteps));
    EXPECT_EQ(task.destroy(), RTEMS_SUCCESSFUL); // ends both threads
}

TEST(rtemsTask, ATaskCanSuspendAndDeleteItself)
{
    std::atomic<int> phase{0};
    OnceTask self("SLF1", [&](OnceTask& me) {
        phase = 1;
        rtemsTask mine; // self state: acts on the calling task
        // Returns only after another thread has resumed this task, so phase stays at 1 until then.
        const rtems_status_code answer = mine.suspend();
        phase = answer == RTEMS_SUCCESSFUL ? 2 : -1;
        me.destroy(); // ends this thread here
        phase = 3;
    });
    // Kept aside because the self-delete resets the wrapper's id, and the test still has to ask
    // about the slot afterwards.
    const rtems_id slot = self.cId;
    ASSERT_EQ(self.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return phase.load() == 1; }));
    // phase turns 1 just before the suspend call. Without this pause the resume could come first
    // and be answered with RTEMS_INCORRECT_STATE, leaving the task suspended for good.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(phase.load(), 1);
    EXPECT_EQ(rtems_task_resume(slot), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return phase.load() == 2; }));
    // An empty slot answers a suspend with RTEMS_INTERNAL_ERROR, which shows from outside that the
    // self-delete has gone through.
    ASSERT_TRUE(WaitFor([&] { return rtems_task_suspend(slot) == RTEMS_INTERNAL_ERROR; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(phase.load(), 2);
    EXPECT_FALSE(self.cFinished.load());
    EXPECT_FALSE(self.cOwner);
    EXPECT_EQ(self.cId, RTEMS_SELF);

    // The freed slot goes to a new task, which the old wrapper must not touch.
    LoopTask next("NEXT");
    EXPECT_EQ(next.cId, slot);
    ASSERT_EQ(next.start(0), RTEMS_SUCCESSFUL);
    // Deleting itself took the ownership away from the wrapper, so this call is refused. If it
    // still acted on the old slot number, it would end the new task there.
    EXPECT_EQ(self.destroy(), RTEMS_NOT_OWNER_OF_RESOURCE);
    EXPECT_TRUE(Advances(next.cSteps));
}

TEST(rtemsTask, PriorityLevels)
{
    LoopTask task("PRIO");
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    rtems_task_priority level = 99;
    EXPECT_EQ(task.get_priority(level), RTEMS_SUCCESSFUL);
    EXPECT_EQ(level, 0u);
    // The rows give both ends of each band: 1 to 35 is 15, 36 to 71 is 2, 72 to 108 is 1, 109 to
    // 144 is 0, 145 to 181 is -1, 182 to 217 is -2, and everything from 218 up is -15.
    const struct {
        rtems_task_priority priority;
        int hostNumber;
    } cases[] = {{1, 15},   {35, 15},  {36, 2},   {71, 2},   {72, 1},   {108, 1},    {109, 0},
                 {144, 0},  {145, -1}, {181, -1}, {182, -2}, {217, -2}, {218, -15}, {255, -15},
                 {0xFFFFFFFF, -15}};
    for (const auto& c : cases) {
        EXPECT_EQ(task.set_priority(c.priority), RTEMS_SUCCESSFUL);
        EXPECT_EQ(task.get_priority(level), RTEMS_SUCCESSFUL);
        // The priority type is unsigned, so a negative host number comes back wrapped. Callers
        // have to cast it back to read -15.
        EXPECT_EQ(level, static_cast<rtems_task_priority>(c.hostNumber)) << c.priority;
        EXPECT_EQ(task.get_priority(level), RTEMS_SUCCESSFUL);
        EXPECT_EQ(level, static_cast<rtems_task_priority>(c.hostNumber)) << "get changes nothing";
    }
    rtems_task_priority old = 99;
    EXPECT_EQ(task.set_priority(100, old), RTEMS_SUCCESSFUL);
    // The last row of the table set -15, and that is the level handed back as the old one.
    EXPECT_EQ(old, static_cast<rtems_task_priority>(-15));
    EXPECT_TRUE(Advances(task.cSteps));
}

TEST(TaskDirectives, RealTimePrioritiesKeepTheLevelsInOrder)
{
    // Priority 120 is in the fourth level, three steps below the top. With a limit of 99 that is
    // 40 - 3 * 4 = 28, and with 30 it is 30 - 12 = 18. A limit of 10 leaves room for steps of 1,
    // giving 7. With 3 the result would be 0 but is held at 1, so low levels share a number. A
    // limit of 0 gives 0.
    const struct {
        rtems_task_priority priority;
        int maxPriority;
        int expected;
    } cases[] = {
        // The seven levels 4 apart, time critical at 40, below the kernel's
        // interrupt threads.
        {1, 99, 40}, {35, 99, 40}, {36, 99, 36}, {71, 99, 36}, {72, 99, 32}, {109, 99, 28}, {145, 99, 24},
        {182, 99, 20}, {218, 99, 16}, {255, 99, 16},
        // A lower limit moves the band down and then packs it.
        {35, 30, 30}, {40, 30, 26}, {120, 30, 18}, {255, 30, 6},
        {35, 10, 10}, {40, 10, 9}, {120, 10, 7}, {255, 10, 4},
        {35, 3, 3}, {40, 3, 2}, {120, 3, 1}, {255, 3, 1},
        {35, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtems_task_real_time_priority(c.priority, c.maxPriority), c.expected)
            << c.priority << " within " << c.maxPriority;
    }
}

namespace {

// The policy, priority and CPU a task's body last found itself on.
std::atomic<int> gSeenPolicy{-1};
std::atomic<int> gSeenPriority{-1};
std::atomic<int> gSeenCpu{-1};

// Runs as a task's step, so pthread_self() is the task's own thread. The closing sleep gives up
// the CPU, which matters under SCHED_FIFO, where a spinning thread could starve the one that is
// checking it.
void RecordScheduling()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    gSeenPolicy = policy;
    gSeenPriority = param.sched_priority;
    gSeenCpu = sched_getcpu();
    TaskWait::Sleep(1);
}

bool SeenScheduling(int policy, int priority)
{
    // Polls because a new level shows only after the task's next pass. Values left from the
    // previous setting are simply waited out.
    return WaitFor([&] { return gSeenPolicy.load() == policy && gSeenPriority.load() == priority; });
}

} // namespace

TEST(rtemsTask, InRealTimeModeTaskThreadsRunAtTheirLevels)
{
    // The expected 40, 28 and 20 need the full band. With a lower limit the levels move down and
    // these numbers no longer apply.
    if (RealTime::MaxPriority() < 40) {
        GTEST_SKIP() << "the process may not use real-time priorities";
    }
    // The mode is process-wide: a child process of its own.
    const int result = RunInChild([] {
        int failures = 0;
        // Failures are printed and counted here and handed back as the lambda's result, since a
        // failed expectation recorded in the child would not reach the parent's test report.
        auto check = [&](bool holds, const char* what) {
            if (!holds) {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        LoopTask task("RTLV", &RecordScheduling);
        check(task.start(0) == RTEMS_SUCCESSFUL, "start");
        check(task.set_priority(35) == RTEMS_SUCCESSFUL, "set 35 outside the mode");
        check(SeenScheduling(SCHED_OTHER, 0), "outside the mode a level changes nothing");

        check(RealTime::Enable(3), "mode on");
        check(task.set_priority(120) == RTEMS_SUCCESSFUL, "set 120");
        check(SeenScheduling(SCHED_FIFO, 28), "normal level");
        check(task.set_priority(35) == RTEMS_SUCCESSFUL, "set 35");
        check(SeenScheduling(SCHED_FIFO, 40), "time critical");
        check(task.set_priority(200) == RTEMS_SUCCESSFUL, "set 200");
        check(SeenScheduling(SCHED_FIFO, 20), "lowest");
        rtems_task_priority level = 0;
        check(task.get_priority(level) == RTEMS_SUCCESSFUL && level == static_cast<rtems_task_priority>(-2),
              "the host number is still reported");

        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        sched_getaffinity(0, sizeof cpus, &cpus);
        // Ends as the highest CPU this process may use. It is taken from the allowed set because a
        // fixed number might name a CPU that is not available here.
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &cpus)) {
                last = cpu;
            }
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        check(rtems_task_set_affinity(task.cId, sizeof one, &one) == RTEMS_SUCCESSFUL, "affinity");
        check(WaitFor([&] { return gSeenCpu.load() == last; }), "runs on the one CPU");
        cpu_set_t none;
        CPU_ZERO(&none);
        check(rtems_task_set_affinity(task.cId, sizeof none, &none) == RTEMS_INVALID_NUMBER, "empty set refused");
        check(rtems_task_set_affinity(RTEMS_TASK_SLOTS - 1, sizeof one, &one) == RTEMS_INVALID_ID, "empty slot");
        return failures;
    });
    EXPECT_EQ(result, 0);
}

TEST(rtemsTask, WakeAfterRoundsToTicks)
{
    // A default wrapper acts on the caller. This thread has no task behind it, and the sleep works
    // all the same.
    rtemsTask self;
    for (uint32_t micros : {1u, 1000u, 20000u}) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(self.wake_after(micros), RTEMS_SUCCESSFUL);
        const long elapsed = ElapsedMs(start);
        EXPECT_GE(elapsed, static_cast<long>(rtemsStatusCode::MicrosecondsToTicks(micros)));
        EXPECT_LT(elapsed, 1000);
    }
    const auto start = SteadyClock::now();
    EXPECT_EQ(self.wake_after(0), RTEMS_SUCCESSFUL);
    EXPECT_LT(ElapsedMs(start), 100);
}

TEST(rtemsTask, WakeWhenSleepsUntilALocalTime)
{
    const auto target = std::chrono::system_clock::now() + 1500ms;
    // Whole seconds are all that rtems_time_of_day is given here, so the fraction is lost.
    // Starting 1500 ms ahead keeps the rounded time at least half a second in the future.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(target);
    std::tm local{};
    localtime_r(&seconds, &local);
    // std::tm counts years from 1900 and months from 0, while this structure takes the full year
    // and months from 1.
    const rtems_time_of_day when{static_cast<uint32_t>(local.tm_year + 1900), static_cast<uint32_t>(local.tm_mon + 1),
                                 static_cast<uint32_t>(local.tm_mday),       static_cast<uint32_t>(local.tm_hour),
                                 static_cast<uint32_t>(local.tm_min),        static_cast<uint32_t>(local.tm_sec),
                                 0};
    rtemsTask self;
    EXPECT_EQ(self.wake_when(when), RTEMS_SUCCESSFUL);
    EXPECT_GE(std::chrono::system_clock::now(), std::chrono::system_clock::from_time_t(seconds));

    rtems_time_of_day past = when;
    past.year -= 1;
    const auto start = SteadyClock::now();
    EXPECT_EQ(self.wake_when(past), RTEMS_SUCCESSFUL);
    EXPECT_LT(ElapsedMs(start), 100);
}

TEST(TaskShutdown, ExitsWithRunningTasks)
{
    // In this style the test binary is started afresh for each death test, so the child does not
    // inherit a process forked while threads were running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A cooperative task ends and the process exits normally; one stuck in a
    // host call it cannot be woken from does not keep the process alive.
    EXPECT_EXIT(
        {
            auto* running = new LoopTask("RUN1");
            running->start(0);
            WaitFor([&] { return running->cSteps.load() > 0; });
            rtems_shutdown_executive(3);
        },
        testing::ExitedWithCode(3), "");
    // The step sleeps outside TaskWait, so a request cannot cut it short. As in the first case,
    // the task is allocated with new and not deleted, so no destructor waits for its thread and
    // the shutdown alone has to end the process.
    EXPECT_EXIT(
        {
            auto* stuck = new LoopTask("STK1", [] { std::this_thread::sleep_for(std::chrono::hours(1)); });
            stuck->start(0);
            WaitFor([&] { return stuck->cSteps.load() > 0; });
            rtems_shutdown_executive(4);
        },
        testing::ExitedWithCode(4), "");
}
