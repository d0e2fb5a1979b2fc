#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "networking/wire/Outcome.h"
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
    // The result of the last step; means nothing until cSteps is above 0.
    std::atomic<OutcomeResult> cLastResult{FAILED};
};
