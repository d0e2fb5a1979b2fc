#include "rtos/SemaphoreDirectives.h"

#include <memory>
#include <mutex>

#include "host/HostSemaphore.h"
#include "rtos/TaskControl.h"

namespace {

struct SemaphoreEntry {
    uint32_t cSlot = 0;
    uint32_t cName = 0;
    // Shared so that a wait in progress keeps the semaphore alive when the
    // entry is deleted under it; the wait then ends as failed.
    std::shared_ptr<HostSemaphore> cSemaphore;
};

struct SemaphoreTable {
    std::mutex cLock;
    SemaphoreEntry cEntries[RTEMS_SEMAPHORE_SLOTS];
};

// Never destroyed: task threads may still use it while the process exits.
SemaphoreTable& Table()
{
    static SemaphoreTable* sTable = new SemaphoreTable;
    return *sTable;
}

std::shared_ptr<HostSemaphore> Find(rtems_id aId)
{
    SemaphoreTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    return lTable.cEntries[aId].cSemaphore;
}

} // namespace

rtems_status_code rtems_semaphore_create(rtems_name name, uint32_t count, rtems_attribute attribute_set,
                                         rtems_task_priority, rtems_id* id)
{
    if (name == 0) {
        return RTEMS_INVALID_NAME;
    }
    const rtems_attribute lClass = attribute_set & RTEMS_SEMAPHORE_CLASS;
    if ((attribute_set & (RTEMS_INHERIT_PRIORITY | RTEMS_PRIORITY_CEILING)) != 0) {
        const bool lBinary = lClass == RTEMS_BINARY_SEMAPHORE || lClass == RTEMS_SIMPLE_BINARY_SEMAPHORE;
        if (!lBinary || (attribute_set & RTEMS_PRIORITY) == 0) {
            return RTEMS_NOT_DEFINED;
        }
    }
    if (lClass != RTEMS_COUNTING_SEMAPHORE && count > 1) {
        return RTEMS_INVALID_NUMBER;
    }
    SemaphoreTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    for (uint32_t lSlot = 0; lSlot < RTEMS_SEMAPHORE_SLOTS; ++lSlot) {
        SemaphoreEntry& lEntry = lTable.cEntries[lSlot];
        if (lEntry.cSemaphore == nullptr) {
            // A binary semaphore starts free whatever count was asked for.
            const uint32_t lInitial = lClass != RTEMS_COUNTING_SEMAPHORE ? 1 : count;
            lEntry.cSemaphore = std::make_shared<HostSemaphore>(lInitial, RTEMS_SEMAPHORE_MAX_COUNT);
            lEntry.cSlot = lSlot;
            lEntry.cName = name;
            if (id != nullptr) {
                *id = lSlot;
            }
            return RTEMS_SUCCESSFUL;
        }
    }
    return RTEMS_TOO_MANY;
}

rtems_status_code rtems_semaphore_ident(rtems_name name, rtems_node, rtems_id* id)
{
    SemaphoreTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    for (const SemaphoreEntry& lEntry : lTable.cEntries) {
        if (lEntry.cSemaphore != nullptr && lEntry.cName == name) {
            if (id != nullptr) {
                *id = lEntry.cSlot;
            }
            return RTEMS_SUCCESSFUL;
        }
    }
    return RTEMS_INVALID_NAME;
}

rtems_status_code rtems_semaphore_delete(rtems_id id)
{
    if (id >= RTEMS_SEMAPHORE_SLOTS) {
        return RTEMS_INVALID_ID;
    }
    std::shared_ptr<HostSemaphore> lSemaphore;
    {
        SemaphoreTable& lTable = Table();
        std::lock_guard<std::mutex> lLock(lTable.cLock);
        SemaphoreEntry& lEntry = lTable.cEntries[id];
        lSemaphore = std::move(lEntry.cSemaphore);
        lEntry.cSemaphore.reset();
        lEntry.cName = 0;
    }
    if (lSemaphore != nullptr) {
        lSemaphore->Close();
    }
    return RTEMS_SUCCESSFUL;
}

rtems_status_code rtems_semaphore_obtain(rtems_id id, rtems_option, rtems_interval timeout)
{
    if (id >= RTEMS_SEMAPHORE_SLOTS) {
        return RTEMS_INVALID_ID;
    }
    std::shared_ptr<HostSemaphore> lSemaphore = Find(id);
    if (lSemaphore == nullptr) {
        return RTEMS_INTERNAL_ERROR;
    }
    const int64_t lTimeoutMs = timeout == RTEMS_NO_TIMEOUT ? HostSemaphore::FOREVER : static_cast<int64_t>(timeout);
    TaskControl* lTask = TaskControl::Current();
    const HostSemaphore::WaitResult lResult =
        lTask != nullptr ? lTask->WaitSemaphore(*lSemaphore, lTimeoutMs) : lSemaphore->Wait(lTimeoutMs);
    switch (lResult) {
    case HostSemaphore::WaitResult::Acquired:
        return RTEMS_SUCCESSFUL;
    case HostSemaphore::WaitResult::TimedOut:
        return RTEMS_TIMEOUT;
    default:
        return RTEMS_INTERNAL_ERROR;
    }
}

rtems_status_code rtems_semaphore_release(rtems_id id)
{
    if (id >= RTEMS_SEMAPHORE_SLOTS) {
        return RTEMS_INVALID_ID;
    }
    if (std::shared_ptr<HostSemaphore> lSemaphore = Find(id)) {
        lSemaphore->Release(); // at the maximum this changes nothing
    }
    return RTEMS_SUCCESSFUL;
}
