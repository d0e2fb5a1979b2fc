#pragma once

#include "rtos/RtemsTypes.h"

#include <cstddef>

#include <sched.h>

// Task directives of the RTEMS Classic API on host threads, with a
// process-wide table of RTEMS_TASK_SLOTS slots; the slot number is the id
// (RtemsIdOfSlot in a raised table).

rtems_status_code rtems_task_create(rtems_name name, rtems_task_priority initial_priority, uint32_t stack_size,
                                    rtems_mode initial_modes, rtems_attribute attribute_set, rtems_id* id);
rtems_status_code rtems_task_ident(rtems_name name, rtems_node node, rtems_id* id);
rtems_status_code rtems_task_start(rtems_id id, rtems_task_entry entry_point, rtems_task_argument argument);
// The number of slots of the task table, from RTEMS_TASK_SLOTS up to
// RTEMS_MAXIMUM_TASK_SLOTS (RTEMS_INVALID_NUMBER otherwise); lowering it
// while a slot beyond the new end holds a task answers
// RTEMS_RESOURCE_IN_USE. A process that needs more tasks than the default
// raises it before it creates them.
rtems_status_code rtems_task_set_maximum(uint32_t maximum);
uint32_t rtems_task_maximum();
rtems_status_code rtems_task_restart(rtems_id id, rtems_task_argument argument);
// From the task's own thread this ends the thread and does not return.
// From another thread it returns once the task's threads have ended.
rtems_status_code rtems_task_delete(rtems_id id);
// Whether the calling thread is one of the threads started for task id.
bool rtems_task_is_caller(rtems_id id);
// From another thread it returns once the task has parked, at a check point
// or in a wait (see rtos/TaskWait.h).
rtems_status_code rtems_task_suspend(rtems_id id);
rtems_status_code rtems_task_resume(rtems_id id);
// In real-time mode (host/RealTime) the thread of a task runs SCHED_FIFO at
// the priority its host level maps to (rtems_task_real_time_priority), from
// its start and after every change (a task started before the mode was on:
// from its next change); otherwise the level is only kept.
rtems_status_code rtems_task_set_priority(rtems_id id, rtems_task_priority new_priority,
                                          rtems_task_priority* old_priority);
// The CPUs a task's thread may run on, kept for later starts. In force only
// in real-time mode; RTEMS_INVALID_NUMBER for an empty or unreadable set.
rtems_status_code rtems_task_set_affinity(rtems_id id, size_t cpusetsize, const cpu_set_t* cpuset);
// The SCHED_FIFO priority of a task at this priority when the process may
// take priorities up to max_priority: the seven host levels keep their
// order and stay below the kernel's interrupt threads (50).
int rtems_task_real_time_priority(rtems_task_priority priority, int max_priority);
rtems_status_code rtems_task_wake_after(rtems_interval ticks);
rtems_status_code rtems_task_wake_when(const rtems_time_of_day* time_buffer);

// Ends the process with tasks still running: deletes every task (each ends
// at its next wait or check point), waits for them up to a bound, flushes
// the C streams and exits with the given status. If a task did not end in
// time the process leaves without running static destructors, so nothing
// is destroyed under a running thread. Never returns.
[[noreturn]] void rtems_shutdown_executive(uint32_t result);
