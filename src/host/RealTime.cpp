/*
 * Weighs the process's rights to real-time scheduling and locked memory against the kernel's
 * limits, then applies them per thread. Enable changes no thread: it checks the priority
 * MaxPriority allows, records the CPU set and raises a flag that Active reads. The calls for
 * scheduling, pinning and timer slack act on the calling thread alone and do not look at that
 * flag. Refusals come back as false, 0 or -1.
 */
#include "host/RealTime.h"

#include <atomic>
#include <cerrno>

#include <linux/capability.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> sbActive{false};
cpu_set_t sProcessCpus;

bool HasEffectiveCapability(int aiCapability)
{
    __user_cap_header_struct lHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct lData[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &lHeader, lData) != 0) {
        return false;
    }
    const unsigned liWord = static_cast<unsigned>(aiCapability) / 32;
    // The kernel hands out capabilities as 32-bit words: number 23, for example, is bit 23 of word
    // 0, and number 40 is bit 8 of word 1.
    return liWord < _LINUX_CAPABILITY_U32S_3 && (lData[liWord].effective & (1u << (aiCapability % 32))) != 0;
}

} // namespace

int RealTime::MaxPriority()
{
    const int liSystemMax = sched_get_priority_max(SCHED_FIFO);
    if (liSystemMax <= 0) {
        return 0;
    }
    if (HasEffectiveCapability(CAP_SYS_NICE)) {
        return liSystemMax;
    }
    rlimit lLimit{};
    if (getrlimit(RLIMIT_RTPRIO, &lLimit) != 0) {
        return 0;
    }
    // Settles infinite and oversized limits first, so the cast below sees only values under the
    // system maximum. A soft limit of 50 with a maximum of 99 gives 50.
    if (lLimit.rlim_cur == RLIM_INFINITY || lLimit.rlim_cur >= static_cast<rlim_t>(liSystemMax)) {
        return liSystemMax;
    }
    return static_cast<int>(lLimit.rlim_cur);
}

bool RealTime::Enable(int aiNeeded)
{
    if (sbActive.load()) {
        return true;
    }
    if (aiNeeded < 1 || MaxPriority() < aiNeeded) {
        return false;
    }
    // The set is filled before the flag goes up, so a thread that sees Active() true also sees a
    // complete set. Process id 0 means the calling thread's own mask: had that thread pinned
    // itself before, the set would hold just one CPU.
    CPU_ZERO(&sProcessCpus);
    if (sched_getaffinity(0, sizeof sProcessCpus, &sProcessCpus) != 0) {
        return false;
    }
    sbActive.store(true);
    return true;
}

bool RealTime::Active()
{
    return sbActive.load();
}

bool RealTime::LockMemory()
{
    // Locking future mappings under a finite limit would make later thread
    // stacks and heap growth fail once the limit is reached: lock only when
    // no limit applies.
    rlimit lLimit{};
    const bool lbUnlimited = getrlimit(RLIMIT_MEMLOCK, &lLimit) == 0 && lLimit.rlim_cur == RLIM_INFINITY;
    if (!lbUnlimited && !HasEffectiveCapability(CAP_IPC_LOCK)) {
        return false;
    }
    // On fault: a thread's stack is locked as far as it is used, not 8 MB.
    if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) {
        return true;
    }
    // EINVAL is how a kernel that does not know MCL_ONFAULT answers; the plain lock is then tried.
    // Other errors would only repeat.
    return errno == EINVAL && mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
}

bool RealTime::SetCurrentThread(int aiPriority)
{
    sched_param lParam{};
    lParam.sched_priority = aiPriority;
    return pthread_setschedparam(pthread_self(), aiPriority > 0 ? SCHED_FIFO : SCHED_OTHER, &lParam) == 0;
}

int RealTime::PinCurrentThread()
{
    const int liCpu = sched_getcpu();
    if (liCpu < 0) {
        return -1;
    }
    cpu_set_t lSet;
    CPU_ZERO(&lSet);
    CPU_SET(liCpu, &lSet);
    // The thread may have moved since sched_getcpu; setting the mask brings it back to liCpu, so
    // the answer holds either way.
    return pthread_setaffinity_np(pthread_self(), sizeof lSet, &lSet) == 0 ? liCpu : -1;
}

const cpu_set_t& RealTime::ProcessCpus()
{
    return sProcessCpus;
}

void RealTime::SetTimerSlack(unsigned long aiuNanoseconds)
{
    prctl(PR_SET_TIMERSLACK, aiuNanoseconds, 0UL, 0UL, 0UL);
}
