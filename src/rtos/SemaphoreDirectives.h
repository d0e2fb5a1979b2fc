#pragma once

#include "rtos/RtemsTypes.h"

// Semaphore directives of the RTEMS Classic API on host counting semaphores
// (maximum count 1000), with a process-wide table of RTEMS_SEMAPHORE_SLOTS
// entries; the entry number is the id (RtemsIdOfSlot in a raised table).

constexpr uint32_t RTEMS_SEMAPHORE_MAX_COUNT = 1000;

rtems_status_code rtems_semaphore_create(rtems_name name, uint32_t count, rtems_attribute attribute_set,
                                         rtems_task_priority priority_ceiling, rtems_id* id);
rtems_status_code rtems_semaphore_ident(rtems_name name, rtems_node node, rtems_id* id);
rtems_status_code rtems_semaphore_delete(rtems_id id);
// ticks 0 waits without limit; the option is not looked at. Inside a task a
// wait that has to block ends early with RTEMS_INTERNAL_ERROR when the task
// is asked to suspend or be deleted (TaskWait::StopRequested() then holds).
rtems_status_code rtems_semaphore_obtain(rtems_id id, rtems_option option_set, rtems_interval timeout);
rtems_status_code rtems_semaphore_release(rtems_id id);
// The number of entries of the semaphore table, from RTEMS_SEMAPHORE_SLOTS
// up to RTEMS_MAXIMUM_SEMAPHORE_SLOTS (RTEMS_INVALID_NUMBER otherwise);
// lowering it while an entry beyond the new end holds a semaphore answers
// RTEMS_RESOURCE_IN_USE. A process that needs more semaphores than the
// default raises it before it creates them.
rtems_status_code rtems_semaphore_set_maximum(uint32_t maximum);
uint32_t rtems_semaphore_maximum();
