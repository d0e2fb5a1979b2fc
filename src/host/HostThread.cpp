#include "host/HostThread.h"

#include <atomic>
#include <sched.h>

namespace {
std::atomic<uint32_t> sNextThreadId{1};
thread_local uint32_t tThreadId = 0;

uint32_t NewThreadId()
{
    uint32_t lId = sNextThreadId.fetch_add(1);
    if (lId == 0) { // after 2^32 threads; 0 means "no thread"
        lId = sNextThreadId.fetch_add(1);
    }
    return lId;
}
} // namespace

struct HostThread::StartBlock {
    Routine mRoutine;
    void* mArgument;
    uint32_t mId;
};

HostThread::~HostThread()
{
    Detach();
}

void* HostThread::Trampoline(void* apBlock)
{
    StartBlock lBlock = *static_cast<StartBlock*>(apBlock);
    delete static_cast<StartBlock*>(apBlock);
    tThreadId = lBlock.mId;
    lBlock.mRoutine(lBlock.mArgument);
    return nullptr;
}

bool HostThread::Start(Routine apRoutine, void* apArgument)
{
    Detach();
    const uint32_t lId = NewThreadId();
    auto* lBlock = new StartBlock{apRoutine, apArgument, lId};
    if (pthread_create(&cHandle, nullptr, &HostThread::Trampoline, lBlock) != 0) {
        delete lBlock;
        return false;
    }
    cJoinable = true;
    cId = lId;
    return true;
}

void HostThread::Join()
{
    if (cJoinable) {
        pthread_join(cHandle, nullptr);
        cJoinable = false;
    }
}

void HostThread::Detach()
{
    if (cJoinable) {
        pthread_detach(cHandle);
        cJoinable = false;
    }
}

uint32_t HostThread::CurrentId()
{
    if (tThreadId == 0) {
        tThreadId = NewThreadId(); // a thread this class did not make, such as main
    }
    return tThreadId;
}

void HostThread::ExitCurrent()
{
    pthread_exit(nullptr);
}

void HostThread::YieldCurrent()
{
    sched_yield();
}
