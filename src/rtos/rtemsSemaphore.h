#pragma once

#include <cstdint>

#include "rtos/RtemsTypes.h"
#include "rtos/SemaphoreDirectives.h"
#include "rtos/rtemsStatusCode.h"

// One semaphore's identity. An owning object creates and deletes its
// semaphore; an empty object (id 0, name 0, "NOID") holds none.
class rtemsSemaphore : public rtemsStatusCode {
public:
    rtemsSemaphore(const char* name, uint32_t scope, uint32_t count, uint32_t wait_order, uint32_t semaphore_class,
                   uint32_t inheritance, uint32_t ceiling, rtems_task_priority ceiling_priority);
    rtemsSemaphore(const char* name, uint32_t node);
    rtemsSemaphore(const rtemsSemaphore& other);
    rtemsSemaphore();

    virtual ~rtemsSemaphore();

    virtual rtems_status_code create(const char* name, uint32_t scope, uint32_t count, uint32_t wait_order,
                                     uint32_t semaphore_class, uint32_t inheritance, uint32_t ceiling,
                                     rtems_task_priority ceiling_priority);
    virtual rtems_status_code destroy();
    virtual rtems_status_code attach(const char* name, uint32_t node);

    // micro_secs 0 waits without limit; otherwise rounded to ticks. An
    // object that holds no semaphore (its create failed) answers
    // RTEMS_INVALID_ID: its id 0 is another object's entry.
    rtems_status_code obtain(bool wait, uint32_t micro_secs)
    {
        return obtain_ticks(wait, MicrosecondsToTicks(micro_secs));
    }
    // As obtain, with the limit in ticks (milliseconds) so that long waits
    // need no conversion from microseconds; 0 waits without limit.
    rtems_status_code obtain_ticks(bool wait, rtems_interval ticks)
    {
        if (!cHoldsObject) {
            return Store(RTEMS_INVALID_ID);
        }
        return Store(rtems_semaphore_obtain(cId, wait ? RTEMS_WAIT : RTEMS_NO_WAIT, ticks));
    }
    rtems_status_code release() { return Store(cHoldsObject ? rtems_semaphore_release(cId) : RTEMS_INVALID_ID); }
    // The object holds a semaphore, created or attached.
    bool holds_semaphore() const { return cHoldsObject; }

    rtemsSemaphore& operator=(const rtemsSemaphore& other);

    rtems_name cName;
    char cNameText[5];
    bool cOwner;
    rtems_id cId;

private:
    void ToEmptyState();

    // Id 0 is both "none" and the table's first entry; this tells them apart.
    bool cHoldsObject = false;
};
