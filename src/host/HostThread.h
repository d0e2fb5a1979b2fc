#pragma once

#include <cstddef>
#include <cstdint>

#include <pthread.h>
#include <sched.h>

// A host thread running a routine with one argument. Unlike std::thread,
// destroying a thread object that was never joined detaches it instead of
// ending the process.
class HostThread {
public:
    using Routine = void (*)(void* apArgument);

    HostThread() = default;
    ~HostThread();

    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    // Makes the thread, with the host's default stack size; false when the
    // host refuses. The thread's id (Id()) is known before it runs. In
    // real-time mode (RealTime) it starts time-shared on every CPU of the
    // process, not with the policy and CPU of its creator.
    bool Start(Routine apRoutine, void* apArgument);

    // SCHED_FIFO at aiPriority, or time-shared for 0 (RealTime). False when
    // refused or when the thread has been joined or detached.
    bool SetRealTimePriority(int aiPriority);
    // The CPUs the thread may run on; same conditions.
    bool SetAffinity(const cpu_set_t& aCpus);

    bool Joinable() const { return cJoinable; }
    // Waits for the thread to end. Not from the thread itself.
    void Join();
    void Detach();

    // Process-unique id of the thread started last; 0 before.
    uint32_t Id() const { return cId; }

    // Process-unique id of the calling thread; never 0.
    static uint32_t CurrentId();

    // Ends the calling thread here, unwinding its stack. Never returns. Only
    // for threads this class made: the unwinding is an exception of its own
    // that the thread's start catches (pthread_exit would unwind through the
    // shared libgcc_s, which a program with the unwinder linked in cannot
    // mix with its own).
    [[noreturn]] static void ExitCurrent();

    static void YieldCurrent();

private:
    struct StartBlock;
    static void* Trampoline(void* apBlock);

    pthread_t cHandle{};
    bool cJoinable = false;
    uint32_t cId = 0;
};
