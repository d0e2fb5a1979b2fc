#pragma once

// Task bodies the task tests run, and checks of whether a task is taking steps.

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

namespace rtemstasktest {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A task whose body runs a step function in a loop, with a check point at
// the top of each pass, and counts the passes.
class LoopTask : public rtemsTask {
public:
    explicit LoopTask(const char* name, std::function<void()> step = [] { TaskWait::Sleep(1); })
        : rtemsTask(name, 35, 8192, 1024, 0, 1024, 0, 0, 0), cStep(std::move(step))
    {
    }
    ~LoopTask() override { destroy(); }

    void body(uint32_t argument) override
    {
        cSeenArgument = argument;
        for (;;) {
            TaskWait::CheckPoint();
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
inline bool HoldsStill(const std::atomic<uint64_t>& steps)
{
    const uint64_t before = steps.load();
    std::this_thread::sleep_for(60ms);
    return steps.load() == before;
}

inline bool Advances(const std::atomic<uint64_t>& steps)
{
    const uint64_t before = steps.load();
    return WaitFor([&] { return steps.load() > before + 2; });
}

} // namespace rtemstasktest
