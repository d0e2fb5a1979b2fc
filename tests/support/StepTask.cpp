#include "support/StepTask.h"

#include <utility>

#include "rtos/TaskWait.h"

StepTask::StepTask(std::function<Outcome()> aStep)
    : cStep(std::move(aStep))
{
    create("TSTP", 120, 0, 0, 0, 0, 0, 0, 0);
}

StepTask::~StepTask()
{
    destroy();
}

void StepTask::body(uint32_t)
{
    for (;;) {
        TaskWait::CheckPoint();
        cLastResult = cStep().GetResult();
        ++cSteps;
    }
}
