#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "networking/Outcome.h"
#include "rtos/rtemsTask.h"

// A task whose body repeats one step, with a check point before each, as
// the interface tasks do. Counts the steps and keeps the last result.
// Created (not started) by the constructor; check successful().
class StepTask : public rtemsTask {
public:
    explicit StepTask(std::function<Outcome()> aStep);
    ~StepTask() override;

    void body(uint32_t) override;

    std::function<Outcome()> cStep;
    std::atomic<int> cSteps{0};
    // The result of the last step; 99 before the first.
    std::atomic<uint32_t> cLastResult{99};
};
