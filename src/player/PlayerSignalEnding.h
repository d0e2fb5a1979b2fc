#pragma once

#include <atomic>
#include <cstdint>

class PlayerReport;
class SendGate;

// Ends a run on SIGINT, SIGTERM or SIGHUP with its summary, on the thread
// that host/Console ends the program with: the sends stop first and the
// last one is waited for, so that the summary counts all that went out and
// nothing goes out after it. Takes over the endings by signal only for a
// report that is enabled; without options a signal ends the program at
// once, as it always has. One at a time.
class PlayerSignalEnding {
public:
    // Both are views that outlive this object.
    PlayerSignalEnding(PlayerReport& aReport, SendGate& aGate);
    ~PlayerSignalEnding();
    PlayerSignalEnding(const PlayerSignalEnding&) = delete;
    PlayerSignalEnding& operator=(const PlayerSignalEnding&) = delete;

    // The sending task passes a unit down within microseconds of its
    // hand-over; one the network refuses is never counted, hence a bound.
    static constexpr uint64_t LONGEST_SEND_WAIT_MICROS = 500000;

private:
    static int OnSignal(int aiSignal, int aiStatus);
    int End(int aiSignal, int aiStatus);

    static std::atomic<PlayerSignalEnding*> sinEnding;

    PlayerReport& cReport;
    SendGate& cGate;
};
