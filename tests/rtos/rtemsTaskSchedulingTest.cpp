#include "rtos/rtemsTaskFixture.h"

using namespace rtemstasktest;

namespace {

TEST(rtemsTask, PriorityLevels)
{
    LoopTask task("PRIO");
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    rtems_task_priority level = 99;
    EXPECT_EQ(task.get_priority(level), RTEMS_SUCCESSFUL);
    EXPECT_EQ(level, 0u);
    const struct {
        rtems_task_priority priority;
        int hostNumber;
    } cases[] = {{1, 15},   {35, 15},  {36, 2},   {71, 2},   {72, 1},   {108, 1},    {109, 0},
                 {144, 0},  {145, -1}, {181, -1}, {182, -2}, {217, -2}, {218, -15}, {255, -15},
                 {0xFFFFFFFF, -15}};
    for (const auto& c : cases) {
        EXPECT_EQ(task.set_priority(c.priority), RTEMS_SUCCESSFUL);
        EXPECT_EQ(task.get_priority(level), RTEMS_SUCCESSFUL);
        EXPECT_EQ(level, static_cast<rtems_task_priority>(c.hostNumber)) << c.priority;
        EXPECT_EQ(task.get_priority(level), RTEMS_SUCCESSFUL);
        EXPECT_EQ(level, static_cast<rtems_task_priority>(c.hostNumber)) << "get changes nothing";
    }
    rtems_task_priority old = 99;
    EXPECT_EQ(task.set_priority(100, old), RTEMS_SUCCESSFUL);
    EXPECT_EQ(old, static_cast<rtems_task_priority>(-15));
    EXPECT_TRUE(Advances(task.cSteps));
}

// The policy, priority and CPU a task's body last found itself on.
std::atomic<int> gSeenPolicy{-1};
std::atomic<int> gSeenPriority{-1};
std::atomic<int> gSeenCpu{-1};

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
    return WaitFor([&] { return gSeenPolicy.load() == policy && gSeenPriority.load() == priority; });
}

TEST(rtemsTask, InRealTimeModeTaskThreadsRunAtTheirLevels)
{
    if (RealTime::MaxPriority() < 40) {
        GTEST_SKIP() << "the process may not use real-time priorities";
    }
    // The mode is process-wide: a child process of its own.
    const int result = RunInChild([] {
        int failures = 0;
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
    const std::time_t seconds = std::chrono::system_clock::to_time_t(target);
    std::tm local{};
    localtime_r(&seconds, &local);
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

} // namespace
