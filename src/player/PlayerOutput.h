#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class DRMNetworkInterface;
class MonotonicClock;
class MDIUnit;
class PlayerConsole;
class PlayerDiagnostics;

// One destination of the playout: its own sending interface and stack, its
// own counters and its own state. A destination that stops answering
// fails only its own sends (its UDP layer refuses while the destination
// counts as failed, and the probing goes on), so the others play on.
class PlayerOutput {
public:
    // What one output did so far. Any thread.
    struct Figures {
        uint64_t miuUnits = 0;     // units passed down the stack whole
        uint64_t miuDatagrams = 0; // datagrams that left
        uint64_t miuBytes = 0;     // their bytes
        uint64_t miuFailed = 0;    // datagrams the transport refused or that failed
        uint64_t miuLate = 0;      // units handed over before the previous one was out
    };

    // aAddress: a sending DCP address; aHost: its host text as the
    // destination list names it; aDestination: "HOST:PORT" for the causes.
    PlayerOutput(std::string aAddress, std::string aHost, std::string aDestination);
    ~PlayerOutput();
    PlayerOutput(const PlayerOutput&) = delete;
    PlayerOutput& operator=(const PlayerOutput&) = delete;

    // Builds and opens the interface, printing the message of a failure
    // and setting its cause. The stack's messages go to aDiagnostics (a
    // view that outlives the output). Answers PlayerConsole::CONTINUE or an
    // exit status.
    int Open(PlayerConsole& aConsole, PlayerDiagnostics& aDiagnostics);
    // Before Open: the clock of its stack (a view), the host's unless set.
    void SetClock(MonotonicClock& aClock) { cpClock = &aClock; }

    // The first unit goes down the stack in the caller's thread and the
    // task starts after it; later ones are queued. Answers whether this was
    // the first.
    bool Send(MDIUnit* apUnit);
    // The interface's status since the previous read (reading clears it):
    // 0 when its sends went well. Keeps the state.
    int32_t ReadStatus();
    // The last status read told of a failure.
    bool HasFailed() const { return cbFailed.load(); }

    // Units sent whole; 0 once stopped (the figures keep the count).
    uint64_t SentCount() const;
    Figures GetFigures() const;
    // The figures of the interface, under cLock.
    Figures Read() const;
    // "answering", "failed", "missed N of M", "untested" or "not probed".
    std::string ProbeState() const;
    // The daemon's word on a destination host: "answering", "untested",
    // "missed N of M", "failed", or "not probed" for one it never lists.
    static std::string ProbeStateOf(const std::string& aHost);
    const std::string& Address() const { return cAddress; }
    const std::string& Host() const { return cHost; }
    const std::string& Destination() const { return cDestination; }

    DRMNetworkInterface* GetInterface() const { return cInterface.get(); }
    void Stop();

private:
    const std::string cAddress;
    const std::string cHost;
    const std::string cDestination;
    // Reset by Stop while the report may read the counts on another thread.
    mutable std::mutex cLock;
    std::unique_ptr<DRMNetworkInterface> cInterface;
    MonotonicClock* cpClock = nullptr;
    bool cbStarted = false;
    std::atomic<uint64_t> ciuLate{0};
    std::atomic<bool> cbFailed{false};
    // Under cLock: the figures once the interface is gone.
    Figures cFinal;
};
