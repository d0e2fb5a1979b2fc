#include "rtos/rtemsSemaphore.h"

#include <cstring>

rtemsSemaphore::rtemsSemaphore(const char* name, uint32_t scope, uint32_t count, uint32_t wait_order,
                               uint32_t semaphore_class, uint32_t inheritance, uint32_t ceiling,
                               rtems_task_priority ceiling_priority)
    : rtemsSemaphore()
{
    cOwner = true;
    create(name, scope, count, wait_order, semaphore_class, inheritance, ceiling, ceiling_priority);
}

rtemsSemaphore::rtemsSemaphore(const char* name, uint32_t node) : rtemsSemaphore()
{
    attach(name, node);
}

rtemsSemaphore::rtemsSemaphore(const rtemsSemaphore& other) : rtemsSemaphore()
{
    cName = other.cName;
    std::memcpy(cNameText, other.cNameText, sizeof cNameText);
    cId = other.cId;
    cHoldsObject = other.cHoldsObject;
}

rtemsSemaphore::rtemsSemaphore()
{
    cLastStatus = RTEMS_NOT_CONFIGURED;
    ToEmptyState();
}

rtemsSemaphore::~rtemsSemaphore()
{
    destroy();
}

void rtemsSemaphore::ToEmptyState()
{
    cId = 0;
    cName = 0;
    std::memcpy(cNameText, "NOID", sizeof cNameText);
    cOwner = false;
    cHoldsObject = false;
}

rtems_status_code rtemsSemaphore::create(const char* name, uint32_t scope, uint32_t count, uint32_t wait_order,
                                         uint32_t semaphore_class, uint32_t inheritance, uint32_t ceiling,
                                         rtems_task_priority ceiling_priority)
{
    if (cHoldsObject) {
        return Store(RTEMS_ILLEGAL_ON_SELF);
    }
    cOwner = true;
    cName = MakeName(name, cNameText);
    const rtems_attribute lAttributes = scope | wait_order | semaphore_class | inheritance | ceiling;
    rtems_id lId = 0;
    const rtems_status_code lStatus = rtems_semaphore_create(cName, count, lAttributes, ceiling_priority, &lId);
    if (lStatus == RTEMS_SUCCESSFUL) {
        cId = lId;
        cHoldsObject = true;
    } else {
        ToEmptyState();
    }
    return Store(lStatus);
}

rtems_status_code rtemsSemaphore::destroy()
{
    if (!cOwner || !cHoldsObject) {
        return Store(RTEMS_NOT_OWNER_OF_RESOURCE);
    }
    const rtems_status_code lStatus = rtems_semaphore_delete(cId);
    ToEmptyState();
    return Store(lStatus);
}

rtems_status_code rtemsSemaphore::attach(const char* name, uint32_t node)
{
    if (cOwner) {
        return Store(RTEMS_UNSATISFIED);
    }
    cName = MakeName(name, cNameText);
    rtems_id lId = 0;
    const rtems_status_code lStatus = rtems_semaphore_ident(cName, node, &lId);
    if (lStatus == RTEMS_SUCCESSFUL) {
        cId = lId;
        cHoldsObject = true;
    } else {
        ToEmptyState();
    }
    return Store(lStatus);
}

rtemsSemaphore& rtemsSemaphore::operator=(const rtemsSemaphore& other)
{
    // The name text stays as it was.
    if (this != &other && !cOwner) {
        cName = other.cName;
        cId = other.cId;
        cHoldsObject = other.cHoldsObject;
    }
    return *this;
}
