#include "rtos/TaskDirectives.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "host/HostThread.h"
#include "host/LeakCheck.h"
#include "host/RealTime.h"
#include "rtos/TaskControl.h"
#include "rtos/TaskWait.h"

namespace {

struct TaskRecord {
    uint32_t cSlot = 0;
    uint32_t cName = 0;
    uint32_t cThreadId = 0;
    int cHostLevel = RTEMS_HOST_LEVEL_NORMAL;
    bool cbPinned = false;
    cpu_set_t cAffinity{};
    // Every thread start made for this task, the current one last. An
    // earlier thread stays as it was (a suspended one stays parked) until
    // the task is deleted.
    std::vector<std::shared_ptr<TaskControl>> cThreads;
};

struct TaskTable {
    std::mutex cLock;
    // The slots in use are the first ciuSlots; the rest is room to raise it.
    uint32_t ciuSlots = RTEMS_TASK_SLOTS;
    TaskRecord* cSlots[RTEMS_MAXIMUM_TASK_SLOTS] = {};
};

// Never destroyed: task threads may still use it while the process exits.
TaskTable& Table()
{
    static TaskTable* sTable = new TaskTable;
    return *sTable;
}

// Under the table lock. The self id names the task whose current thread is
// the caller.
TaskRecord* Lookup(TaskTable& aTable, rtems_id aId)
{
    if (aId == RTEMS_SELF) {
        const uint32_t lMe = HostThread::CurrentId();
        for (uint32_t lSlot = 0; lSlot < aTable.ciuSlots; ++lSlot) {
            TaskRecord* lRecord = aTable.cSlots[lSlot];
            if (lRecord != nullptr && lRecord->cThreadId == lMe) {
                return lRecord;
            }
        }
        return nullptr;
    }
    uint32_t liuSlot = 0;
    return RtemsSlotOfId(aId, aTable.ciuSlots, &liuSlot) ? aTable.cSlots[liuSlot] : nullptr;
}

std::shared_ptr<TaskControl> CurrentThreadOf(TaskRecord* aRecord)
{
    return aRecord->cThreads.empty() ? nullptr : aRecord->cThreads.back();
}

int HostLevelFor(rtems_task_priority aPriority)
{
    if (aPriority >= 218) return RTEMS_HOST_LEVEL_IDLE;
    if (aPriority >= 182) return RTEMS_HOST_LEVEL_LOWEST;
    if (aPriority >= 145) return RTEMS_HOST_LEVEL_BELOW_NORMAL;
    if (aPriority >= 109) return RTEMS_HOST_LEVEL_NORMAL;
    if (aPriority >= 72) return RTEMS_HOST_LEVEL_ABOVE_NORMAL;
    if (aPriority >= 36) return RTEMS_HOST_LEVEL_HIGHEST;
    return RTEMS_HOST_LEVEL_TIME_CRITICAL;
}

int LevelIndex(int aiHostLevel)
{
    switch (aiHostLevel) {
    case RTEMS_HOST_LEVEL_IDLE: return 0;
    case RTEMS_HOST_LEVEL_LOWEST: return 1;
    case RTEMS_HOST_LEVEL_BELOW_NORMAL: return 2;
    case RTEMS_HOST_LEVEL_NORMAL: return 3;
    case RTEMS_HOST_LEVEL_ABOVE_NORMAL: return 4;
    case RTEMS_HOST_LEVEL_HIGHEST: return 5;
    default: return 6;
    }
}

int RealTimePriorityOfLevel(int aiHostLevel, int aiMaxPriority)
{
    constexpr int kTop = 40;
    const int liTop = aiMaxPriority < kTop ? aiMaxPriority : kTop;
    if (liTop < 1) {
        return 0;
    }
    // Steps of 4 leave room for threads of other programs between ours.
    const int liStep = liTop >= 25 ? 4 : 1;
    const int liPriority = liTop - liStep * (6 - LevelIndex(aiHostLevel));
    return liPriority < 1 ? 1 : liPriority;
}

// Under the table lock: the record's level and CPUs onto a thread, in
// real-time mode.
void ApplyScheduling(const TaskRecord& aRecord, TaskControl& aThread)
{
    if (!RealTime::Active()) {
        return;
    }
    aThread.SetRealTimePriority(RealTimePriorityOfLevel(aRecord.cHostLevel, RealTime::MaxPriority()));
    if (aRecord.cbPinned) {
        aThread.SetAffinity(aRecord.cAffinity);
    }
}

// Stops every thread of a record taken out of the table. The caller's own
// thread, if among them, is only marked and detached; it ends afterwards.
void StopThreads(const std::vector<std::shared_ptr<TaskControl>>& aThreads, TaskControl* aSelf)
{
    for (const auto& lThread : aThreads) {
        lThread->RequestDelete();
    }
    for (const auto& lThread : aThreads) {
        if (lThread.get() == aSelf) {
            lThread->Detach();
        } else {
            lThread->Join();
        }
    }
}

} // namespace

rtems_status_code rtems_task_create(rtems_name name, rtems_task_priority, uint32_t, rtems_mode, rtems_attribute,
                                    rtems_id* id)
{
    auto* lRecord = new (std::nothrow) TaskRecord;
    if (lRecord == nullptr) {
        return RTEMS_TOO_MANY;
    }
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    for (uint32_t lSlot = 0; lSlot < lTable.ciuSlots; ++lSlot) {
        if (lTable.cSlots[lSlot] == nullptr) {
            lRecord->cSlot = lSlot;
            lRecord->cName = name;
            lTable.cSlots[lSlot] = lRecord;
            if (id != nullptr) {
                *id = RtemsIdOfSlot(lSlot);
            }
            return RTEMS_SUCCESSFUL;
        }
    }
    delete lRecord;
    return RTEMS_UNSATISFIED;
}

rtems_status_code rtems_task_ident(rtems_name name, rtems_node, rtems_id* id)
{
    if (name == 0) {
        if (id != nullptr) {
            *id = RTEMS_SELF;
        }
        return RTEMS_SUCCESSFUL;
    }
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    for (uint32_t lSlot = 0; lSlot < lTable.ciuSlots; ++lSlot) {
        const TaskRecord* lRecord = lTable.cSlots[lSlot];
        if (lRecord != nullptr && lRecord->cName == name) {
            if (id != nullptr) {
                *id = RtemsIdOfSlot(lRecord->cSlot);
            }
            return RTEMS_SUCCESSFUL;
        }
    }
    return RTEMS_INVALID_NAME;
}

rtems_status_code rtems_task_start(rtems_id id, rtems_task_entry entry_point, rtems_task_argument argument)
{
    if (entry_point == nullptr) {
        return RTEMS_INVALID_ADDRESS;
    }
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    uint32_t liuSlot = 0;
    if (!RtemsSlotOfId(id, lTable.ciuSlots, &liuSlot) || lTable.cSlots[liuSlot] == nullptr) {
        return RTEMS_INVALID_ID;
    }
    TaskRecord* lRecord = lTable.cSlots[liuSlot];
    auto lThread = std::make_shared<TaskControl>(entry_point, argument);
    if (!lThread->Start()) {
        return RTEMS_INCORRECT_STATE;
    }
    // The thread runs its entry only once the record names it, so a self
    // lookup from its first step finds its task.
    lRecord->cThreads.push_back(lThread);
    lRecord->cThreadId = lThread->ThreadId();
    lRecord->cHostLevel = RTEMS_HOST_LEVEL_NORMAL;
    ApplyScheduling(*lRecord, *lThread);
    lThread->Go();
    return RTEMS_SUCCESSFUL;
}

rtems_status_code rtems_task_set_maximum(uint32_t maximum)
{
    if (maximum < RTEMS_TASK_SLOTS || maximum > RTEMS_MAXIMUM_TASK_SLOTS) {
        return RTEMS_INVALID_NUMBER;
    }
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    for (uint32_t lSlot = maximum; lSlot < lTable.ciuSlots; ++lSlot) {
        if (lTable.cSlots[lSlot] != nullptr) {
            return RTEMS_RESOURCE_IN_USE;
        }
    }
    lTable.ciuSlots = maximum;
    return RTEMS_SUCCESSFUL;
}

uint32_t rtems_task_maximum()
{
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    return lTable.ciuSlots;
}

rtems_status_code rtems_task_restart(rtems_id, rtems_task_argument)
{
    return RTEMS_SUCCESSFUL;
}

rtems_status_code rtems_task_delete(rtems_id id)
{
    TaskTable& lTable = Table();
    std::unique_ptr<TaskRecord> lRecord;
    {
        std::lock_guard<std::mutex> lLock(lTable.cLock);
        TaskRecord* lFound = Lookup(lTable, id);
        if (lFound == nullptr) {
            return RTEMS_INVALID_ID;
        }
        lTable.cSlots[lFound->cSlot] = nullptr;
        lRecord.reset(lFound);
    }
    TaskControl* lSelf = nullptr;
    for (const auto& lThread : lRecord->cThreads) {
        if (lThread.get() == TaskControl::Current()) {
            lSelf = lThread.get();
        }
    }
    StopThreads(lRecord->cThreads, lSelf);
    if (lSelf != nullptr) {
        lRecord.reset();
        TaskWait::CheckPoint(); // the delete is pending: the thread ends here
    }
    return RTEMS_SUCCESSFUL;
}

bool rtems_task_is_caller(rtems_id id)
{
    TaskControl* lMe = TaskControl::Current();
    if (lMe == nullptr) {
        return false;
    }
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    TaskRecord* lRecord = Lookup(lTable, id);
    if (lRecord == nullptr) {
        return false;
    }
    for (const auto& lThread : lRecord->cThreads) {
        if (lThread.get() == lMe) {
            return true;
        }
    }
    return false;
}

rtems_status_code rtems_task_suspend(rtems_id id)
{
    std::shared_ptr<TaskControl> lThread;
    {
        TaskTable& lTable = Table();
        std::lock_guard<std::mutex> lLock(lTable.cLock);
        TaskRecord* lRecord = Lookup(lTable, id);
        if (lRecord == nullptr) {
            return RTEMS_INTERNAL_ERROR;
        }
        lThread = CurrentThreadOf(lRecord);
    }
    if (lThread == nullptr) {
        return RTEMS_INTERNAL_ERROR; // never started: no thread to suspend
    }
    // Outside the table lock: this waits until the task has parked.
    return lThread->Suspend();
}

rtems_status_code rtems_task_resume(rtems_id id)
{
    std::shared_ptr<TaskControl> lThread;
    {
        TaskTable& lTable = Table();
        std::lock_guard<std::mutex> lLock(lTable.cLock);
        TaskRecord* lRecord = Lookup(lTable, id);
        if (lRecord == nullptr) {
            return RTEMS_INVALID_ID;
        }
        lThread = CurrentThreadOf(lRecord);
    }
    if (lThread == nullptr) {
        return RTEMS_INCORRECT_STATE;
    }
    return lThread->Resume();
}

rtems_status_code rtems_task_set_priority(rtems_id id, rtems_task_priority new_priority,
                                          rtems_task_priority* old_priority)
{
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    TaskRecord* lRecord = Lookup(lTable, id);
    if (lRecord == nullptr) {
        return RTEMS_INVALID_ID;
    }
    if (old_priority != nullptr) {
        *old_priority = static_cast<rtems_task_priority>(lRecord->cHostLevel);
    }
    if (new_priority != RTEMS_CURRENT_PRIORITY) {
        lRecord->cHostLevel = HostLevelFor(new_priority);
        if (auto lThread = CurrentThreadOf(lRecord)) {
            ApplyScheduling(*lRecord, *lThread);
        }
    }
    return RTEMS_SUCCESSFUL;
}

rtems_status_code rtems_task_set_affinity(rtems_id id, size_t cpusetsize, const cpu_set_t* cpuset)
{
    if (cpuset == nullptr || cpusetsize < sizeof(cpu_set_t) || CPU_COUNT(cpuset) == 0) {
        return RTEMS_INVALID_NUMBER;
    }
    TaskTable& lTable = Table();
    std::lock_guard<std::mutex> lLock(lTable.cLock);
    TaskRecord* lRecord = Lookup(lTable, id);
    if (lRecord == nullptr) {
        return RTEMS_INVALID_ID;
    }
    lRecord->cbPinned = true;
    lRecord->cAffinity = *cpuset;
    if (auto lThread = CurrentThreadOf(lRecord)) {
        ApplyScheduling(*lRecord, *lThread);
    }
    return RTEMS_SUCCESSFUL;
}

int rtems_task_real_time_priority(rtems_task_priority priority, int max_priority)
{
    return RealTimePriorityOfLevel(HostLevelFor(priority), max_priority);
}

rtems_status_code rtems_task_wake_after(rtems_interval ticks)
{
    if (ticks == 0) {
        TaskWait::Yield();
    } else {
        TaskWait::Sleep(ticks);
    }
    return RTEMS_SUCCESSFUL;
}

rtems_status_code rtems_task_wake_when(const rtems_time_of_day* time_buffer)
{
    if (time_buffer == nullptr) {
        return RTEMS_SUCCESSFUL;
    }
    std::tm lWhen{};
    lWhen.tm_year = static_cast<int>(time_buffer->year) - 1900;
    lWhen.tm_mon = static_cast<int>(time_buffer->month) - 1;
    lWhen.tm_mday = static_cast<int>(time_buffer->day);
    lWhen.tm_hour = static_cast<int>(time_buffer->hour);
    lWhen.tm_min = static_cast<int>(time_buffer->minute);
    lWhen.tm_sec = static_cast<int>(time_buffer->second);
    lWhen.tm_isdst = -1;
    const std::time_t lSeconds = std::mktime(&lWhen);
    if (lSeconds == static_cast<std::time_t>(-1)) {
        TaskWait::Sleep(0); // still a place where a pending stop is carried out
        return RTEMS_SUCCESSFUL;
    }
    using SystemClock = std::chrono::system_clock;
    const auto lTarget = SystemClock::from_time_t(lSeconds) + std::chrono::milliseconds(time_buffer->ticks);
    for (bool lbFirst = true;; lbFirst = false) {
        const auto lLeft = std::chrono::ceil<std::chrono::milliseconds>(lTarget - SystemClock::now()).count();
        if (lLeft <= 0) {
            // A time already past is still a place where a pending stop is
            // carried out.
            if (lbFirst) {
                TaskWait::Sleep(0);
            }
            break;
        }
        // In slices, so a change of the wall clock is noticed.
        if (!TaskWait::Sleep(lLeft > 1000 ? 1000u : static_cast<uint32_t>(lLeft))) {
            break;
        }
    }
    return RTEMS_SUCCESSFUL;
}

void rtems_shutdown_executive(uint32_t result)
{
    constexpr uint32_t kGraceMs = 2000;
    TaskTable& lTable = Table();
    std::vector<std::shared_ptr<TaskControl>> lThreads;
    {
        std::lock_guard<std::mutex> lLock(lTable.cLock);
        for (TaskRecord*& lRecord : lTable.cSlots) {
            if (lRecord != nullptr) {
                lThreads.insert(lThreads.end(), lRecord->cThreads.begin(), lRecord->cThreads.end());
                delete lRecord;
                lRecord = nullptr;
            }
        }
    }
    TaskControl* lSelf = TaskControl::Current();
    for (const auto& lThread : lThreads) {
        if (lThread.get() != lSelf) {
            lThread->RequestDelete();
        }
    }
    bool lAllEnded = true;
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
    for (const auto& lThread : lThreads) {
        if (lThread.get() == lSelf) {
            continue;
        }
        const auto lLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(lDeadline - std::chrono::steady_clock::now()).count();
        if (!lThread->WaitEnded(lLeft > 0 ? static_cast<uint32_t>(lLeft) : 0)) {
            lAllEnded = false;
        }
    }
    std::fflush(nullptr);
    if (lAllEnded && lSelf == nullptr) {
        std::exit(static_cast<int>(result));
    }
    // A thread is still running (or the caller is a task): static
    // destructors must not run under it.
    LeakCheck::BeforeQuickExit();
    std::quick_exit(static_cast<int>(result));
}
