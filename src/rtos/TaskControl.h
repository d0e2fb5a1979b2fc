#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/HostSemaphore.h"
#include "host/HostThread.h"
#include "host/HostWakeup.h"
#include "rtos/RtemsTypes.h"

// Control block of one task thread. Suspension and deletion are cooperative:
// a request ends one wait of the thread early (the one it is in, or else
// the next one it makes), and the thread parks (suspend) or ends (delete)
// at its next check point, where it holds no lock and no frame of a layer.
// A thread that waits again before reaching a check point parks or ends in
// that wait instead. The thread that asked waits until that has happened.
class TaskControl : public std::enable_shared_from_this<TaskControl> {
public:
    TaskControl(rtems_task_entry apEntry, rtems_task_argument aArgument);
    ~TaskControl();

    TaskControl(const TaskControl&) = delete;
    TaskControl& operator=(const TaskControl&) = delete;

    // Control block of the calling thread; null when it is not a task.
    static TaskControl* Current();

    // Makes the thread. It waits, before it runs its entry, until Go().
    bool Start();
    void Go();
    uint32_t ThreadId() const { return cThread.Id(); }

    // --- Called on the task's own thread ---
    // False when ended early by a request.
    bool Sleep(uint32_t aiuMs);
    // Gives up the rest of the time slice; false when a request is pending.
    bool Yield();
    // HostWakeup::READABLE, TIMED_OUT, FAILED or WOKEN (by a request).
    int WaitReadable(int aFd, uint32_t aiuTimeoutMs);
    HostSemaphore::WaitResult WaitSemaphore(HostSemaphore& aSemaphore, int64_t ainTimeoutMs);
    // Parks while suspended; ends the thread here when deleted.
    void CheckPoint();
    bool StopRequested() const { return cInterrupt.load(); }

    // While the calling thread holds at least one, its waits neither end
    // early nor park: for waits on a lock whose holder never waits while
    // holding it, so the wait is short and leaving it would lose work.
    static void EnterUninterrupted();
    static void LeaveUninterrupted();

    // --- Called on any thread ---
    // Counted. From another thread: waits until the task has parked (or
    // ended). From the task itself: parks right here until resumed.
    // Answers RTEMS_SUCCESSFUL or RTEMS_ALREADY_SUSPENDED.
    rtems_status_code Suspend();
    // RTEMS_SUCCESSFUL, or RTEMS_INCORRECT_STATE when not suspended.
    rtems_status_code Resume();
    // The thread will not run another step of its body.
    void RequestDelete();
    // Waits until the thread has ended, then joins it. Not from the thread itself.
    void Join();
    // Waits at most aiuMs for the thread to end; true when it has.
    bool WaitEnded(uint32_t aiuMs);
    // For a thread that deletes itself: it will not be joined.
    void Detach();
    // Scheduling of the thread (HostThread); false once it is joined or detached.
    bool SetRealTimePriority(int aiPriority);
    bool SetAffinity(const cpu_set_t& aCpus);

private:
    static void Run(void* apSelf);
    void MarkEnded();
    // Raises or lowers the interrupt flag to match the requests. Under cMutex.
    void UpdateInterrupt();
    [[noreturn]] void EndHere(std::unique_lock<std::mutex>& aLock);
    void ParkWhileSuspended(std::unique_lock<std::mutex>& aLock);
    // At the start of every wait, under cMutex: a request that an earlier
    // wait has already answered parks the thread here or ends it here.
    void StopIfAnswered(std::unique_lock<std::mutex>& aLock);
    // Records that a wait returned early because of the pending request.
    void MarkAnswered();

    const rtems_task_entry cEntry;
    const rtems_task_argument cArgument;

    std::mutex cMutex;
    std::condition_variable cCondition;
    uint32_t cSuspendCount = 0;
    bool cDeleteRequested = false;
    bool cParked = false;
    bool cEnded = false;
    bool cGo = false;
    // True while a suspend or delete is pending; every wait watches it.
    std::atomic<bool> cInterrupt{false};
    // A wait has returned early for the pending request. Cleared with it.
    bool cAnswered = false;
    HostWakeup cWakeup;
    HostSemaphore* cWaitingOn = nullptr;
    std::mutex cThreadMutex; // guards cThread's join/detach
    HostThread cThread;
};
