#include "media/cli/StopSignal.h"

#include "host/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> sSignal{0};
std::mutex sMutex;
std::condition_variable sWake;
// Blocking calls in progress; the signal thread reads it.
std::atomic<int> sBlocking{0};

[[noreturn]] void EndNow(int aiSignal)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(128 + aiSignal);
}

void WaitForSignals(sigset_t aSet)
{
    for (;;) {
        int liSignal = 0;
        if (sigwait(&aSet, &liSignal) != 0) {
            continue;
        }
        if (sSignal.load() != 0) {
            EndNow(liSignal);
        }
        StopSignal::Request(liSignal);
        if (sBlocking.load() != 0) {
            EndNow(liSignal);
        }
    }
}

} // namespace

void StopSignal::Install()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        sigset_t lSet;
        sigemptyset(&lSet);
        sigaddset(&lSet, SIGINT);
        sigaddset(&lSet, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &lSet, nullptr);
        std::thread(WaitForSignals, lSet).detach();
    });
}

bool StopSignal::Requested()
{
    return sSignal.load() != 0;
}

int StopSignal::Number()
{
    return sSignal.load();
}

void StopSignal::Request(int aiSignal)
{
    {
        std::lock_guard<std::mutex> lLock(sMutex);
        sSignal.store(aiSignal != 0 ? aiSignal : SIGTERM);
    }
    sWake.notify_all();
}

bool StopSignal::SleepUntilMicros(uint64_t aiuDeadline)
{
    std::unique_lock<std::mutex> lLock(sMutex);
    for (;;) {
        if (sSignal.load() != 0) {
            return false;
        }
        uint64_t liuNow = Clock::MonotonicMicros();
        if (liuNow >= aiuDeadline) {
            return true;
        }
        sWake.wait_for(lLock, std::chrono::microseconds(aiuDeadline - liuNow));
    }
}

bool StopSignal::SleepMs(uint32_t aiuMilliseconds)
{
    return SleepUntilMicros(Clock::MonotonicMicros() + uint64_t(aiuMilliseconds) * 1000);
}

StopSignal::BlockingCall::BlockingCall()
{
    sBlocking.fetch_add(1);
    // A request that came just before would otherwise wait for the call.
    const int liSignal = sSignal.load();
    if (liSignal != 0) {
        EndNow(liSignal);
    }
}

StopSignal::BlockingCall::~BlockingCall()
{
    sBlocking.fetch_sub(1);
}
