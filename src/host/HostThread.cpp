/*
 * Runs a routine on a pthread and keeps its handle until the thread is joined or detached. Start
 * passes the routine, argument and id to Trampoline in a heap block, and Trampoline stores the id
 * thread-locally before calling the routine. ExitCurrent throws a private exception that
 * Trampoline catches, so an early end still runs the destructors of the routine's frames.
 */
#include "host/HostThread.h"

#include "host/RealTime.h"

#include <atomic>
#include <sched.h>

namespace {
// Thrown by ExitCurrent, caught only by the thread's start.
struct ThreadExit {};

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

// Lives on the heap because Start may return before the new thread has read it.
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
    // Copied and freed before the routine runs, so the block is gone however the routine ends.
    StartBlock lBlock = *static_cast<StartBlock*>(apBlock);
    delete static_cast<StartBlock*>(apBlock);
    tThreadId = lBlock.mId;
    try {
        lBlock.mRoutine(lBlock.mArgument);
    } catch (const ThreadExit&) {
        // The routine's frames are unwound: the thread ends here.
    }
    return nullptr;
}

bool HostThread::Start(Routine apRoutine, void* apArgument)
{
    // Lets go of an earlier thread still held, whose handle pthread_create would overwrite; that
    // thread runs on.
    Detach();
    const uint32_t lId = NewThreadId();
    auto* lBlock = new StartBlock{apRoutine, apArgument, lId};
    pthread_attr_t lAttributes;
    pthread_attr_t* lpAttributes = nullptr;
    if (RealTime::Active() && pthread_attr_init(&lAttributes) == 0) {
        // A thread made by a real-time one would otherwise run at its
        // priority and on its one CPU.
        lpAttributes = &lAttributes;
        sched_param lParam{};
        // Without this the policy and priority set below are ignored and the creator's are
        // inherited.
        pthread_attr_setinheritsched(lpAttributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(lpAttributes, SCHED_OTHER);
        pthread_attr_setschedparam(lpAttributes, &lParam);
        pthread_attr_setaffinity_np(lpAttributes, sizeof(cpu_set_t), &RealTime::ProcessCpus());
    }
    const int liError = pthread_create(&cHandle, lpAttributes, &HostThread::Trampoline, lBlock);
    if (lpAttributes != nullptr) {
        pthread_attr_destroy(lpAttributes);
    }
    if (liError != 0) {
        // No thread took the block over, so it is still owned here.
        delete lBlock;
        return false;
    }
    cJoinable = true;
    cId = lId;
    return true;
}

bool HostThread::SetRealTimePriority(int aiPriority)
{
    if (!cJoinable) {
        return false;
    }
    // SCHED_OTHER accepts only priority 0, so 0 serves both as the request for time-sharing and as
    // its parameter.
    sched_param lParam{};
    lParam.sched_priority = aiPriority;
    return pthread_setschedparam(cHandle, aiPriority > 0 ? SCHED_FIFO : SCHED_OTHER, &lParam) == 0;
}

bool HostThread::SetAffinity(const cpu_set_t& aCpus)
{
    return cJoinable && pthread_setaffinity_np(cHandle, sizeof aCpus, &aCpus) == 0;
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
    throw ThreadExit{};
}

void HostThread::YieldCurrent()
{
    sched_yield();
}
