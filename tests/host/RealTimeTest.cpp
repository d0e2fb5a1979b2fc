/*
 * Checks when RealTime grants real-time scheduling and what a thread made by HostThread inherits
 * from its creator. Inside the child, Check counts failures and the lambda returns the count,
 * which the parent expects to be 0. Where a second thread is watched, it runs Observe and trades
 * round numbers with the test through Seen: the test raises mGo, the thread records its scheduling
 * and answers in mRound.
 */
#include "host/RealTime.h"

#include "host/HostThread.h"
#include "support/Capabilities.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// Real-time mode and the limits are process-wide: every case runs in a
// child process.
namespace {

int gFailures = 0;

void Check(bool abHolds, const char* apszWhat)
{
    if (!abHolds) {
        std::fprintf(stderr, "failed: %s\n", apszWhat);
        ++gFailures;
    }
}

int CurrentPolicy(int* apiPriority = nullptr)
{
    // Stays -1, which matches no policy, if the query fails.
    int liPolicy = -1;
    sched_param lParam{};
    pthread_getschedparam(pthread_self(), &liPolicy, &lParam);
    if (apiPriority != nullptr) {
        *apiPriority = lParam.sched_priority;
    }
    return liPolicy;
}

// Lowering the hard limit cannot be undone without privilege, one more reason to call this only in
// a child.
bool SetRtprio(rlim_t aiuSoft, rlim_t aiuHard)
{
    rlimit lLimit{aiuSoft, aiuHard};
    return setrlimit(RLIMIT_RTPRIO, &lLimit) == 0;
}

// What a thread made by HostThread finds itself running with.
struct Seen {
    // Atomic because the observed thread writes these while the test reads them; mGo goes the
    // other way, from test to thread.
    std::atomic<int> mPolicy{-1};
    std::atomic<int> mPriority{-1};
    std::atomic<bool> mAllCpus{false};
    std::atomic<int> mRound{0};
    std::atomic<int> mGo{0};
};

void Observe(void* apSeen)
{
    auto* lpSeen = static_cast<Seen*>(apSeen);
    // Two rounds let the test compare the thread before and after its priority is changed.
    for (int liRound = 1; liRound <= 2; ++liRound) {
        while (lpSeen->mGo.load() < liRound) {
            usleep(1000);
        }
        int liPriority = 0;
        lpSeen->mPolicy = CurrentPolicy(&liPriority);
        lpSeen->mPriority = liPriority;
        cpu_set_t lMine;
        CPU_ZERO(&lMine);
        pthread_getaffinity_np(pthread_self(), sizeof lMine, &lMine);
        lpSeen->mAllCpus = CPU_EQUAL(&lMine, &RealTime::ProcessCpus());
        // Stored last: once WaitRound sees the round number, the policy, priority and CPU result
        // of that round are in place.
        lpSeen->mRound = liRound;
    }
}

void WaitRound(const Seen& aSeen, int aiRound)
{
    while (aSeen.mRound.load() < aiRound) {
        usleep(1000); // not a spin: a real-time caller would starve the thread
    }
}

// What a case answers when it cannot be set up here.
constexpr int kCannot = 77;

TEST(RealTime, RefusedWithoutPrivilegeChangesNothing)
{
    const int liResult = RunInChild([] {
        // Either CAP_SYS_NICE or a nonzero RLIMIT_RTPRIO is enough for real-time priorities on
        // Linux, so both have to go.
        Check(DropCapability(CAP_SYS_NICE), "drop CAP_SYS_NICE");
        Check(SetRtprio(0, 0), "RLIMIT_RTPRIO 0");
        Check(RealTime::MaxPriority() == 0, "no priority without privilege");
        Check(!RealTime::Enable(3), "mode refused");
        Check(!RealTime::Active(), "mode off");
        Check(!RealTime::SetCurrentThread(5), "FIFO refused");
        Check(CurrentPolicy() == SCHED_OTHER, "thread left time-shared");
        Seen lSeen;
        HostThread lThread;
        Check(lThread.Start(&Observe, &lSeen), "threads are still made");
        lSeen.mGo = 1;
        WaitRound(lSeen, 1);
        Check(lSeen.mPolicy == SCHED_OTHER, "new thread time-shared");
        Check(!lThread.SetRealTimePriority(5), "raising it is refused");
        // Observe returns only after its second round; without this, Join would wait forever.
        lSeen.mGo = 2;
        lThread.Join();
        return gFailures;
    });
    EXPECT_EQ(liResult, 0);
}

TEST(RealTime, ASoftLimitGrantsPrioritiesUpToIt)
{
    const int liResult = RunInChild([] {
        if (!SetRtprio(10, 10)) {
            return kCannot; // raising the hard limit needs CAP_SYS_RESOURCE
        }
        // With the capability still held the kernel would not apply the limit, and 11 would be
        // allowed as well as 10.
        Check(DropCapability(CAP_SYS_NICE), "drop CAP_SYS_NICE");
        Check(RealTime::MaxPriority() == 10, "the limit is the maximum");
        // Asking for 11 levels fails where the highest priority is 10; asking for 3 succeeds.
        Check(!RealTime::Enable(11), "not enough levels");
        Check(RealTime::Enable(3), "mode on within the limit");
        Check(RealTime::SetCurrentThread(10), "FIFO 10 allowed");
        Check(!RealTime::SetCurrentThread(11), "FIFO 11 refused");
        return gFailures;
    });
    if (liResult == kCannot) {
        GTEST_SKIP() << "RLIMIT_RTPRIO cannot be raised here";
    }
    EXPECT_EQ(liResult, 0);
}

TEST(RealTime, ThreadsMadeInRealTimeModeStartTimeSharedOnEveryCpu)
{
    // The case uses FIFO 20 for the creator and 15 for the thread, so 20 is the least maximum that
    // will do.
    if (RealTime::MaxPriority() < 20) {
        GTEST_SKIP() << "the process may not use real-time priorities";
    }
    const int liResult = RunInChild([] {
        Check(RealTime::Enable(3), "mode on");
        // A new thread takes over its creator's policy and CPU set by default, so the creator is
        // given both to make an inherited one show.
        Check(RealTime::SetCurrentThread(20), "creator FIFO 20");
        Check(RealTime::PinCurrentThread() >= 0, "creator on one CPU");
        Seen lSeen;
        HostThread lThread;
        Check(lThread.Start(&Observe, &lSeen), "thread made");
        lSeen.mGo = 1;
        WaitRound(lSeen, 1);
        Check(lSeen.mPolicy == SCHED_OTHER, "not the creator's policy");
        Check(lSeen.mAllCpus, "not the creator's CPU");
        // 15 differs from the creator's 20, so the second round can tell a raised priority from an
        // inherited one.
        Check(lThread.SetRealTimePriority(15), "raised");
        lSeen.mGo = 2;
        WaitRound(lSeen, 2);
        Check(lSeen.mPolicy == SCHED_FIFO && lSeen.mPriority == 15, "now FIFO 15");
        lThread.Join();
        Check(!lThread.SetRealTimePriority(15), "a joined thread is left alone");
        return gFailures;
    });
    EXPECT_EQ(liResult, 0);
}

} // namespace
