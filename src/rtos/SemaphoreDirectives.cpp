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
    // The entries in use are the first ciuEntries; the rest is room to raise it.
    uint32_t ciuEntries = RTEMS_SEMAPHORE_SLOTS;
    SemaphoreEntry cEntries[RTEMS_MAXIMUM_SEMAPHORE_SLOTS];
};

// Never destroyed: task threads may still use it while the process exits.
SemaphoreTable& Table()
{
    static SemaphoreTable* sTable = new SemaphoreTable;
    return *sTable;
}

// False when the id is no entry number of the table as it stands.
bool Find(rtems_id aId, std::shared_ptr<HostSemaphore>* apSemaphore)
{
    SemaphoreTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    uint32_t liuEntry = 0;
    if (!RtemsSlotOfId(aId, lTable.ciuEntries, &liuEntry)) {
        return false;
    }
    *apSemaphore = lTable.cEntries[liuEntry].cSemaphore;
    return true;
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
    for (uint32_t lSlot = 0; lSlot < lTable.ciuEntries; ++lSlot) {
        SemaphoreEntry& lEntry = lTable.cEntries[lSlot];
        if (lEntry.cSemaphore == nullptr) {
            // A binary semaphore starts free whatever count was asked for.
            const uint32_t lInitial = lClass != RTEMS_COUNTING_SEMAPHORE ? 1 : count;
            lEntry.cSemaphore = std::make_shared<HostSemaphore>(lInitial, RTEMS_SEMAPHORE_MAX_COUNT);
            lEntry.cSlot = lSlot;
            lEntry.cName = name;
            if (id != nullptr) {
                *id = RtemsIdOfSlot(lSlot);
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
    for (uint32_t lSlot = 0; lSlot < lTable.ciuEntries; ++lSlot) {
        const SemaphoreEntry& lEntry = lTable.cEntries[lSlot];
        if (lEntry.cSemaphore != nullptr && lEntry.cName == name) {
            if (id != nullptr) {
                *id = RtemsIdOfSlot(lEntry.cSlot);
            }
            return RTEMS_SUCCESSFUL;
        }
    }
    return RTEMS_INVALID_NAME;
}

rtems_status_code rtems_semaphore_delete(rtems_id id)
{
    std::shared_ptr<HostSemaphore> lSemaphore;
    {
        SemaphoreTable& lTable = Table();
        std::lock_guard<std::mutex> lLock(lTable.cLock);
        uint32_t liuEntry = 0;
        if (!RtemsSlotOfId(id, lTable.ciuEntries, &liuEntry)) {
            return RTEMS_INVALID_ID;
        }
        SemaphoreEntry& lEntry = lTable.cEntries[liuEntry];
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
    std::shared_ptr<HostSemaphore> lSemaphore;
    if (!Find(id, &lSemaphore)) {
        return RTEMS_INVALID_ID;
    }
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
    std::shared_ptr<HostSemaphore> lSemaphore;
    if (!Find(id, &lSemaphore)) {
        return RTEMS_INVALID_ID;
    }
    if (lSemaphore != nullptr) {
        lSemaphore->Release(); // at the maximum this changes nothing
    }
    return RTEMS_SUCCESSFUL;
}

rtems_status_code rtems_semaphore_set_maximum(uint32_t maximum)
{
    if (maximum < RTEMS_SEMAPHORE_SLOTS || maximum > RTEMS_MAXIMUM_SEMAPHORE_SLOTS) {
        return RTEMS_INVALID_NUMBER;
    }
    SemaphoreTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    for (uint32_t lEntry = maximum; lEntry < lTable.ciuEntries; ++lEntry) {
        if (lTable.cEntries[lEntry].cSemaphore != nullptr) {
            return RTEMS_RESOURCE_IN_USE;
        }
    }
    lTable.ciuEntries = maximum;
    return RTEMS_SUCCESSFUL;
}

uint32_t rtems_semaphore_maximum()
{
    SemaphoreTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    return lTable.ciuEntries;
}
