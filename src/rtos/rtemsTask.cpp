#include "rtos/rtemsTask.h"

#include <atomic>
#include <cstring>

#include "rtos/TaskDirectives.h"

rtemsTask::rtemsTask(const char* name, uint32_t initial_priority, uint32_t stack_size, uint32_t preemption,
                     uint32_t timeslice, uint32_t asr, uint32_t interrupt_level, uint32_t floating_point,
                     uint32_t scope)
    : rtemsTask()
{
    cOwner = true;
    create(name, initial_priority, stack_size, preemption, timeslice, asr, interrupt_level, floating_point, scope);
}

rtemsTask::rtemsTask(const char* name, uint32_t node) : rtemsTask()
{
    attach(name, node);
}

rtemsTask::rtemsTask(const rtemsTask& other) : rtemsTask()
{
    cName = other.cName;
    std::memcpy(cNameText, other.cNameText, sizeof cNameText);
    cArgument = other.cArgument;
    cId = other.cId;
}

rtemsTask::rtemsTask()
{
    cLastStatus = RTEMS_NOT_CONFIGURED;
    ToSelfState();
    cArgument = 0;
}

rtemsTask::~rtemsTask()
{
    destroy();
}

void rtemsTask::ToSelfState()
{
    cId = RTEMS_SELF;
    cName = RTEMS_SELF_NAME;
    std::memcpy(cNameText, "SELF", sizeof cNameText);
    cOwner = false;
}

rtems_status_code rtemsTask::create(const char* name, uint32_t initial_priority, uint32_t stack_size,
                                    uint32_t preemption, uint32_t timeslice, uint32_t asr, uint32_t interrupt_level,
                                    uint32_t floating_point, uint32_t scope)
{
    if (cId != RTEMS_SELF) {
        return Store(RTEMS_ILLEGAL_ON_SELF);
    }
    cOwner = true;
    cName = MakeName(name, cNameText);
    const rtems_mode lModes = (asr & 0x400) | (timeslice & 0x200) | (preemption & 0x100) | (interrupt_level & 7);
    const rtems_attribute lAttributes = floating_point | scope;
    rtems_id lId = RTEMS_SELF;
    const rtems_status_code lStatus = rtems_task_create(cName, initial_priority, stack_size, lModes, lAttributes, &lId);
    if (lStatus == RTEMS_SUCCESSFUL) {
        cId = lId;
    } else {
        ToSelfState();
    }
    return Store(lStatus);
}

rtems_status_code rtemsTask::destroy()
{
    if (!cOwner) {
        return Store(RTEMS_NOT_OWNER_OF_RESOURCE);
    }
    const rtems_id lId = cId;
    if (rtems_task_is_caller(lId)) {
        // The delete does not return here: forget the id first, or a later
        // destroy would delete whatever task takes the slot next.
        ToSelfState();
        return Store(rtems_task_delete(lId));
    }
    // Returns once the thread has ended, so the reset below races nothing.
    const rtems_status_code lStatus = rtems_task_delete(lId);
    ToSelfState();
    return Store(lStatus);
}

rtems_status_code rtemsTask::attach(const char* name, uint32_t node)
{
    if (cOwner) {
        return Store(RTEMS_UNSATISFIED);
    }
    cOwner = false;
    cName = MakeName(name, cNameText);
    rtems_id lId = RTEMS_SELF;
    const rtems_status_code lStatus = rtems_task_ident(cName, node, &lId);
    if (lStatus == RTEMS_SUCCESSFUL) {
        cId = lId;
    } else {
        ToSelfState();
    }
    return Store(lStatus);
}

rtems_status_code rtemsTask::start(uint32_t argument)
{
    if (!cOwner) {
        return Store(RTEMS_NOT_OWNER_OF_RESOURCE);
    }
    std::atomic_ref<uint32_t>(cArgument).store(argument, std::memory_order_relaxed);
    return Store(rtems_task_start(cId, &rtemsTask::Entry, reinterpret_cast<rtems_task_argument>(this)));
}

rtems_status_code rtemsTask::restart(uint32_t argument)
{
    if (!cOwner) {
        return Store(RTEMS_NOT_OWNER_OF_RESOURCE);
    }
    std::atomic_ref<uint32_t>(cArgument).store(argument, std::memory_order_relaxed);
    return Store(rtems_task_restart(cId, reinterpret_cast<rtems_task_argument>(this)));
}

rtems_status_code rtemsTask::suspend()
{
    return Store(rtems_task_suspend(cId));
}

rtems_status_code rtemsTask::resume()
{
    return Store(rtems_task_resume(cId));
}

rtems_status_code rtemsTask::wake_after(uint32_t micro_secs)
{
    return Store(rtems_task_wake_after(MicrosecondsToTicks(micro_secs)));
}

rtems_status_code rtemsTask::wake_when(const rtems_time_of_day& tod)
{
    return Store(rtems_task_wake_when(&tod));
}

rtems_status_code rtemsTask::get_priority(rtems_task_priority& priority)
{
    return Store(rtems_task_set_priority(cId, RTEMS_CURRENT_PRIORITY, &priority));
}

rtems_status_code rtemsTask::set_priority(rtems_task_priority priority)
{
    rtems_task_priority lOld = 0;
    return Store(rtems_task_set_priority(cId, priority, &lOld));
}

rtems_status_code rtemsTask::set_priority(rtems_task_priority priority, rtems_task_priority& old_priority)
{
    return Store(rtems_task_set_priority(cId, priority, &old_priority));
}

rtemsTask& rtemsTask::operator=(const rtemsTask& other)
{
    if (this != &other && !cOwner) {
        cName = other.cName;
        std::memcpy(cNameText, other.cNameText, sizeof cNameText);
        cArgument = other.cArgument;
        cId = other.cId;
    }
    return *this;
}

void rtemsTask::body(uint32_t) {}

void rtemsTask::Entry(rtems_task_argument aSelf)
{
    auto* lTask = reinterpret_cast<rtemsTask*>(aSelf);
    lTask->body(std::atomic_ref<uint32_t>(lTask->cArgument).load(std::memory_order_relaxed));
}
