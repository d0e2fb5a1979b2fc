#pragma once

#include <cstdint>

// SIGINT and SIGTERM as a request to stop, for programs that must finish
// their work cleanly (flush a recording, print a summary) rather than die.
// Install blocks both signals, so every thread started later inherits the
// mask, and one thread of its own waits for them. A second signal ends the
// process at once, in case the clean stop hangs.
class StopSignal {
public:
    // Call before any other thread starts.
    static void Install();
    static bool Requested();
    // The signal that asked to stop, 0 if none.
    static int Number();
    // Sleeps until the monotonic clock (Clock::MonotonicMicros) reaches
    // the deadline; false when a stop request cut it short.
    static bool SleepUntilMicros(uint64_t aiuDeadline);
    static bool SleepMs(uint32_t aiuMilliseconds);
    // Raises the request from inside the program (also for tests).
    static void Request(int aiSignal);

    // Around a call that may block without end and that no request can cut
    // short, such as opening a FIFO that has no reader or writer yet:
    // while one lives, a signal ends the process at once (128 + the
    // signal), as there is nothing begun to finish. One that begins after
    // a request has come does the same.
    class BlockingCall {
    public:
        BlockingCall();
        ~BlockingCall();
        BlockingCall(const BlockingCall&) = delete;
        BlockingCall& operator=(const BlockingCall&) = delete;
    };
};
