#include "rtos/TaskWait.h"

#include "host/Clock.h"
#include "host/HostThread.h"
#include "host/HostWakeup.h"
#include "rtos/TaskControl.h"

bool TaskWait::Sleep(uint32_t ms)
{
    TaskControl* lTask = TaskControl::Current();
    if (lTask == nullptr) {
        Clock::SleepMs(ms);
        return true;
    }
    return lTask->Sleep(ms);
}

bool TaskWait::Yield()
{
    TaskControl* lTask = TaskControl::Current();
    if (lTask == nullptr) {
        HostThread::YieldCurrent();
        return true;
    }
    return lTask->Yield();
}

int TaskWait::WaitReadable(int fd, uint32_t timeoutMs)
{
    TaskControl* lTask = TaskControl::Current();
    const int lResult = lTask != nullptr ? lTask->WaitReadable(fd, timeoutMs)
                                         : HostWakeup::WaitReadable(fd, timeoutMs, nullptr);
    switch (lResult) {
    case HostWakeup::READABLE:
        return 1;
    case HostWakeup::TIMED_OUT:
        return 0;
    default:
        return -1;
    }
}

void TaskWait::CheckPoint()
{
    if (TaskControl* lTask = TaskControl::Current()) {
        lTask->CheckPoint();
    }
}

bool TaskWait::InTask()
{
    return TaskControl::Current() != nullptr;
}

bool TaskWait::StopRequested()
{
    TaskControl* lTask = TaskControl::Current();
    return lTask != nullptr && lTask->StopRequested();
}

TaskWait::Uninterrupted::Uninterrupted()
{
    TaskControl::EnterUninterrupted();
}

TaskWait::Uninterrupted::~Uninterrupted()
{
    TaskControl::LeaveUninterrupted();
}
