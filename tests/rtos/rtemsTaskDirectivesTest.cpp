#include "rtos/rtemsTaskFixture.h"

using namespace rtemstasktest;

namespace {

TEST(TaskDirectives, SlotsAreGivenLowestFirstAndTheFiftyFirstIsRefused)
{
    std::vector<std::unique_ptr<rtemsTask>> tasks;
    for (uint32_t i = 0; i < 50; ++i) {
        tasks.push_back(std::make_unique<rtemsTask>("TSK", 1, 0, 0, 0, 0, 0, 0, 0));
        ASSERT_TRUE(tasks.back()->successful());
        EXPECT_EQ(tasks.back()->cId, i);
        EXPECT_TRUE(tasks.back()->cOwner);
    }
    rtemsTask extra("XTRA", 1, 0, 0, 0, 0, 0, 0, 0);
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
    EXPECT_EQ(rtems_task_ident(0, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, RTEMS_SELF);
    EXPECT_EQ(rtems_task_ident(0x53414d45, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, first.cId);
    EXPECT_EQ(rtems_task_ident(0x4e4f4e45, 0, &id), RTEMS_INVALID_NAME);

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
    ASSERT_EQ(rtems_task_create(0x554e5354, 1, 0, 0, 0, &id), RTEMS_SUCCESSFUL);
    const rtems_task_entry entry = [](rtems_task_argument) {};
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

// A process that needs more tasks raises the table; the slots past the
// default fifty are numbered from 51, so no task ever carries the self id,
// and the default fifty keep their ids.
TEST(TaskDirectives, ARaisedTableNeverGivesTheSelfId)
{
    const struct {
        uint32_t maximum;
        rtems_status_code expected;
    } sizes[] = {
        {RTEMS_TASK_SLOTS - 1, RTEMS_INVALID_NUMBER},
        {RTEMS_MAXIMUM_TASK_SLOTS + 1, RTEMS_INVALID_NUMBER},
        {0, RTEMS_INVALID_NUMBER},
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(rtems_task_set_maximum(c.maximum), c.expected) << c.maximum;
        EXPECT_EQ(rtems_task_maximum(), RTEMS_TASK_SLOTS);
    }
    ASSERT_EQ(rtems_task_set_maximum(60), RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_task_maximum(), 60u);
    std::vector<std::unique_ptr<OnceTask>> tasks;
    std::atomic<int> ran{0};
    for (uint32_t i = 0; i < 60; ++i) {
        tasks.push_back(std::make_unique<OnceTask>(i == 55 ? "LATE" : "TSK", [&](OnceTask&) { ++ran; }));
        ASSERT_TRUE(tasks.back()->successful()) << i;
        EXPECT_EQ(tasks.back()->cId, i < 50 ? i : i + 1);
    }
    rtemsTask extra("XTRA", 1, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(extra.cLastStatus, RTEMS_UNSATISFIED);
    EXPECT_EQ(extra.cId, RTEMS_SELF);

    rtems_id id = 99;
    EXPECT_EQ(rtems_task_ident(0x4c415445, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, 56u);
    // The self id still names the caller, here no task.
    EXPECT_EQ(rtems_task_suspend(RTEMS_SELF), RTEMS_INTERNAL_ERROR);
    EXPECT_EQ(rtems_task_start(61, [](rtems_task_argument) {}, 0), RTEMS_INVALID_ID);
    // Tasks past the default fifty run like the others.
    EXPECT_EQ(tasks[59]->start(0), RTEMS_SUCCESSFUL);
    EXPECT_EQ(tasks[0]->start(0), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 2; }));

    // Not lowered under a task it would cut off.
    EXPECT_EQ(rtems_task_set_maximum(RTEMS_TASK_SLOTS), RTEMS_RESOURCE_IN_USE);
    tasks.resize(50);
    EXPECT_EQ(rtems_task_delete(56), RTEMS_INVALID_ID);
    EXPECT_EQ(rtems_task_set_maximum(RTEMS_TASK_SLOTS), RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_task_start(51, [](rtems_task_argument) {}, 0), RTEMS_INVALID_ID);
}

TEST(TaskDirectives, RealTimePrioritiesKeepTheLevelsInOrder)
{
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

} // namespace
