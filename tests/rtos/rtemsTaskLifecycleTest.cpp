#include "rtos/rtemsTaskFixture.h"

using namespace rtemstasktest;

namespace {

TEST(rtemsTask, RestartAndOwnership)
{
    LoopTask owner("OWNR");
    ASSERT_EQ(owner.start(1), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(Advances(owner.cSteps));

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
    EXPECT_EQ(viewer.create("NEW", 1, 0, 0, 0, 0, 0, 0, 0), RTEMS_ILLEGAL_ON_SELF);
    EXPECT_EQ(owner.create("NEW", 1, 0, 0, 0, 0, 0, 0, 0), RTEMS_ILLEGAL_ON_SELF);
    EXPECT_EQ(owner.attach("OWNR", 0), RTEMS_UNSATISFIED);

    // A non-owner may still suspend and resume.
    EXPECT_EQ(viewer.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(HoldsStill(owner.cSteps));
    EXPECT_EQ(viewer.resume(), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(Advances(owner.cSteps));

    rtemsTask copy(owner);
    EXPECT_EQ(copy.cId, owner.cId);
    EXPECT_EQ(copy.cArgument, 9u);
    EXPECT_FALSE(copy.cOwner);
    rtemsTask assigned;
    assigned = owner;
    EXPECT_EQ(assigned.cId, owner.cId);
    EXPECT_STREQ(assigned.cNameText, "OWNR");
    EXPECT_FALSE(assigned.cOwner);
    static_cast<rtemsTask&>(owner) = assigned; // an owner keeps what it has
    EXPECT_TRUE(owner.cOwner);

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
        const rtems_status_code answer = mine.suspend();
        phase = answer == RTEMS_SUCCESSFUL ? 2 : -1;
        me.destroy(); // ends this thread here
        phase = 3;
    });
    const rtems_id slot = self.cId;
    ASSERT_EQ(self.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return phase.load() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(phase.load(), 1);
    EXPECT_EQ(rtems_task_resume(slot), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return phase.load() == 2; }));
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
    EXPECT_EQ(self.destroy(), RTEMS_NOT_OWNER_OF_RESOURCE);
    EXPECT_TRUE(Advances(next.cSteps));
}

TEST(TaskShutdown, ExitsWithRunningTasks)
{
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
    EXPECT_EXIT(
        {
            auto* stuck = new LoopTask("STK1", [] { std::this_thread::sleep_for(std::chrono::hours(1)); });
            stuck->start(0);
            WaitFor([&] { return stuck->cSteps.load() > 0; });
            rtems_shutdown_executive(4);
        },
        testing::ExitedWithCode(4), "");
}

} // namespace
