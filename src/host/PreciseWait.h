#pragma once

#include <cstdint>

// Waits for a moment of the monotonic clock (Clock::MonotonicMicros) to a
// few microseconds. A timer wake-up comes late by a varying amount: tens of
// microseconds on a quiet machine, up to milliseconds on a virtual machine
// whose host is busy. So the wait sleeps until a margin before the deadline
// and spins through the rest, and the margin follows the lateness actually
// seen: the worst of the last WINDOW wake-ups plus some headroom, within
// bounds. Where wake-ups are prompt the spin costs little; where they are
// not it covers all but the rare outlier, at most MAX_MARGIN_MICROS of CPU
// per wait. One object per pacing thread; not shared between threads.
class PreciseWait {
public:
    static constexpr uint32_t WINDOW = 64;
    static constexpr uint64_t START_MARGIN_MICROS = 1000;
    static constexpr uint64_t MIN_MARGIN_MICROS = 100;
    static constexpr uint64_t MAX_MARGIN_MICROS = 1500;
    static constexpr uint64_t HEADROOM_MICROS = 50;

    // The clock and the sleep the wait uses; tests give their own.
    struct Host {
        uint64_t (*mNow)(void* apContext);
        // Sleeps until the clock reads aiuMicros or later, give or take the
        // host's lateness.
        void (*mSleepUntil)(void* apContext, uint64_t aiuMicros);
        void* mpContext;
    };

    // On the host's monotonic clock.
    PreciseWait();
    explicit PreciseWait(const Host& aHost);

    // Returns at or just after the deadline; at once if it has passed.
    void UntilMicros(uint64_t aiuDeadline);

    // The margin the next wait sleeps short of its deadline.
    uint64_t MarginMicros() const { return ciuMargin; }

    // Takes the lateness of one wake-up into the window and sets the margin.
    void NoteLateness(uint64_t aiuMicros);

private:
    Host cHost;
    uint32_t cLateness[WINDOW];
    uint32_t ciuNext = 0;
    uint64_t ciuMargin = START_MARGIN_MICROS;
};
