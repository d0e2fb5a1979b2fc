#pragma once

#include <cstdint>

#include "rtos/RtemsTypes.h"
#include "rtos/rtemsStatusCode.h"

// One task's identity. An owning object creates, starts and deletes its
// task, whose thread runs the virtual body. An object that refers to no task
// of its own is in the self state (id RTEMS_SELF, name "SELF") and acts on
// the calling thread's task.
//
// A derived class whose body uses its own members must call destroy() in its
// own destructor: by the time this base destructor runs, those members are
// gone while the thread may still be in body.
class rtemsTask : public rtemsStatusCode {
public:
    rtemsTask(const char* name, uint32_t initial_priority, uint32_t stack_size, uint32_t preemption,
              uint32_t timeslice, uint32_t asr, uint32_t interrupt_level, uint32_t floating_point, uint32_t scope);
    rtemsTask(const char* name, uint32_t node);
    rtemsTask(const rtemsTask& other);
    rtemsTask();

    virtual ~rtemsTask();

    virtual rtems_status_code create(const char* name, uint32_t initial_priority, uint32_t stack_size,
                                     uint32_t preemption, uint32_t timeslice, uint32_t asr, uint32_t interrupt_level,
                                     uint32_t floating_point, uint32_t scope);
    virtual rtems_status_code destroy();
    virtual rtems_status_code attach(const char* name, uint32_t node);
    virtual rtems_status_code start(uint32_t argument);
    virtual rtems_status_code restart(uint32_t argument);
    virtual rtems_status_code suspend();
    virtual rtems_status_code resume();
    virtual rtems_status_code wake_after(uint32_t micro_secs);
    virtual rtems_status_code wake_when(const rtems_time_of_day& tod);

    rtems_status_code get_priority(rtems_task_priority& priority);
    rtems_status_code set_priority(rtems_task_priority priority);
    rtems_status_code set_priority(rtems_task_priority priority, rtems_task_priority& old_priority);

    rtemsTask& operator=(const rtemsTask& other);

    // The task's work, run on its own thread. The base does nothing. A body
    // that loops calls TaskWait::CheckPoint() at the top of each pass; one
    // that does not still stops in its waits (see rtos/TaskWait.h for the
    // rule), but not in a loop that never waits through the RTOS layer.
    virtual void body(uint32_t argument);

    rtems_name cName;
    char cNameText[5];
    bool cOwner;
    rtems_id cId;
    uint32_t cArgument;

private:
    static void Entry(rtems_task_argument aSelf);
    void ToSelfState();
};
