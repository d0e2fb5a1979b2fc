#include "rtos/TaskControl.h"

#include <chrono>
#include <thread>

#include "host/HostThread.h"

namespace {
thread_local TaskControl* tCurrent = nullptr;
thread_local int tUninterrupted = 0;
}

TaskControl::TaskControl(rtems_task_entry apEntry, rtems_task_argument aArgument)
    : cEntry(apEntry), cArgument(aArgument)
{
}

TaskControl::~TaskControl() = default;

TaskControl* TaskControl::Current()
{
    return tCurrent;
}

bool TaskControl::Start()
{
    // The new thread holds its own reference, so the block outlives the
    // table's record when the task is deleted while the thread unwinds.
    auto* lSelf = new std::shared_ptr<TaskControl>(shared_from_this());
    std::lock_guard<std::mutex> lLock(cThreadMutex);
    if (!cThread.Start(&TaskControl::Run, lSelf)) {
        delete lSelf;
        return false;
    }
    return true;
}

void TaskControl::Go()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    cGo = true;
    cCondition.notify_all();
}

void TaskControl::Run(void* apSelf)
{
    std::shared_ptr<TaskControl> lSelf = std::move(*static_cast<std::shared_ptr<TaskControl>*>(apSelf));
    delete static_cast<std::shared_ptr<TaskControl>*>(apSelf);
    tCurrent = lSelf.get();
    // Runs on a normal return and while a deleted thread unwinds.
    struct EndGuard {
        TaskControl* mControl;
        ~EndGuard()
        {
            mControl->MarkEnded();
            tCurrent = nullptr;
        }
    } lGuard{lSelf.get()};
    {
        std::unique_lock<std::mutex> lLock(lSelf->cMutex);
        lSelf->cCondition.wait(lLock, [&] { return lSelf->cGo || lSelf->cDeleteRequested; });
        // A suspend that came before the first step holds the thread here.
        lSelf->ParkWhileSuspended(lLock);
        if (lSelf->cDeleteRequested) {
            return;
        }
    }
    lSelf->cEntry(lSelf->cArgument);
}

void TaskControl::MarkEnded()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    cEnded = true;
    cParked = false;
    cCondition.notify_all();
}

void TaskControl::UpdateInterrupt()
{
    const bool lWanted = cSuspendCount > 0 || cDeleteRequested;
    if (lWanted == cInterrupt.load()) {
        return;
    }
    cInterrupt.store(lWanted);
    if (lWanted) {
        cWakeup.Signal();
        cCondition.notify_all();
        if (cWaitingOn != nullptr) {
            cWaitingOn->Interrupt();
        }
    } else {
        cAnswered = false;
        cWakeup.Drain();
    }
}

void TaskControl::EnterUninterrupted()
{
    ++tUninterrupted;
}

void TaskControl::LeaveUninterrupted()
{
    --tUninterrupted;
}

void TaskControl::StopIfAnswered(std::unique_lock<std::mutex>& aLock)
{
    if (tUninterrupted > 0 || !cAnswered || !cInterrupt.load()) {
        return;
    }
    // The body was told once and waits again: it is not going to reach a
    // check point by itself, so this wait is where it stops.
    ParkWhileSuspended(aLock);
    if (cDeleteRequested) {
        EndHere(aLock);
    }
}

void TaskControl::MarkAnswered()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    if (cInterrupt.load()) {
        cAnswered = true;
    }
}

bool TaskControl::Sleep(uint32_t aiuMs)
{
    std::unique_lock<std::mutex> lLock(cMutex);
    StopIfAnswered(lLock);
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aiuMs);
    if (tUninterrupted > 0) {
        // Nothing else notifies the condition for this thread's sake.
        lLock.unlock();
        std::this_thread::sleep_until(lDeadline);
        return true;
    }
    if (cCondition.wait_until(lLock, lDeadline, [&] { return cInterrupt.load(); })) {
        cAnswered = true;
        return false;
    }
    return true;
}

bool TaskControl::Yield()
{
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        StopIfAnswered(lLock);
        if (tUninterrupted == 0 && cInterrupt.load()) {
            cAnswered = true;
            return false;
        }
    }
    HostThread::YieldCurrent();
    return true;
}

int TaskControl::WaitReadable(int aFd, uint32_t aiuTimeoutMs)
{
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        StopIfAnswered(lLock);
        if (tUninterrupted > 0) {
            lLock.unlock();
            return HostWakeup::WaitReadable(aFd, aiuTimeoutMs, nullptr);
        }
        if (cInterrupt.load()) {
            cAnswered = true;
            return HostWakeup::WOKEN;
        }
    }
    const int liResult = HostWakeup::WaitReadable(aFd, aiuTimeoutMs, &cWakeup);
    if (liResult == HostWakeup::WOKEN) {
        MarkAnswered();
    }
    return liResult;
}

HostSemaphore::WaitResult TaskControl::WaitSemaphore(HostSemaphore& aSemaphore, int64_t ainTimeoutMs)
{
    const bool lbUninterrupted = tUninterrupted > 0;
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        StopIfAnswered(lLock);
        cWaitingOn = &aSemaphore;
    }
    const HostSemaphore::WaitResult lResult = aSemaphore.Wait(ainTimeoutMs, lbUninterrupted ? nullptr : &cInterrupt);
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cWaitingOn = nullptr;
        if (lResult == HostSemaphore::WaitResult::Interrupted && cInterrupt.load()) {
            cAnswered = true;
        }
    }
    return lResult;
}

void TaskControl::ParkWhileSuspended(std::unique_lock<std::mutex>& aLock)
{
    while (cSuspendCount > 0 && !cDeleteRequested) {
        if (!cParked) {
            cParked = true;
            cCondition.notify_all();
        }
        cCondition.wait(aLock);
    }
    cParked = false;
}

void TaskControl::EndHere(std::unique_lock<std::mutex>& aLock)
{
    aLock.unlock();
    HostThread::ExitCurrent();
}

void TaskControl::CheckPoint()
{
    std::unique_lock<std::mutex> lLock(cMutex);
    ParkWhileSuspended(lLock);
    if (cDeleteRequested) {
        EndHere(lLock);
    }
}

rtems_status_code TaskControl::Suspend()
{
    std::unique_lock<std::mutex> lLock(cMutex);
    ++cSuspendCount;
    if (cSuspendCount > 1) {
        return RTEMS_ALREADY_SUSPENDED;
    }
    UpdateInterrupt();
    if (tCurrent == this) {
        ParkWhileSuspended(lLock);
        if (cDeleteRequested) {
            EndHere(lLock);
        }
        return RTEMS_SUCCESSFUL;
    }
    // A thread that has not been let go yet has not run a step: it counts as parked.
    cCondition.wait(lLock, [&] { return cParked || cEnded || !cGo || cSuspendCount == 0 || cDeleteRequested; });
    return RTEMS_SUCCESSFUL;
}

rtems_status_code TaskControl::Resume()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    if (cSuspendCount == 0) {
        return RTEMS_INCORRECT_STATE;
    }
    --cSuspendCount;
    if (cSuspendCount == 0) {
        UpdateInterrupt();
        cCondition.notify_all();
    }
    return RTEMS_SUCCESSFUL;
}

void TaskControl::RequestDelete()
{
    std::lock_guard<std::mutex> lLock(cMutex);
    cDeleteRequested = true;
    UpdateInterrupt();
    cCondition.notify_all();
}

void TaskControl::Join()
{
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        cCondition.wait(lLock, [&] { return cEnded; });
    }
    std::lock_guard<std::mutex> lLock(cThreadMutex);
    cThread.Join();
}

bool TaskControl::WaitEnded(uint32_t aiuMs)
{
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        if (!cCondition.wait_for(lLock, std::chrono::milliseconds(aiuMs), [&] { return cEnded; })) {
            return false;
        }
    }
    std::lock_guard<std::mutex> lLock(cThreadMutex);
    cThread.Join();
    return true;
}

void TaskControl::Detach()
{
    std::lock_guard<std::mutex> lLock(cThreadMutex);
    cThread.Detach();
}

bool TaskControl::SetRealTimePriority(int aiPriority)
{
    std::lock_guard<std::mutex> lLock(cThreadMutex);
    return cThread.SetRealTimePriority(aiPriority);
}

bool TaskControl::SetAffinity(const cpu_set_t& aCpus)
{
    std::lock_guard<std::mutex> lLock(cThreadMutex);
    return cThread.SetAffinity(aCpus);
}
