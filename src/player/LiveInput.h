#pragma once

#include "player/LiveFeed.h"
#include "networking/layers/DiagnosticsSink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DRMNetworkInterface;
class PlayoutClock;

// A live DCP feed received on a UDP address ("dcp.udp.pft://any:9998"):
// a thread of its own pulls each MDI unit up the receiving stack as soon as
// its datagrams are in and stamps it with the playout clock, so the times
// the switch decides by are the arrivals', not its own.
class LiveInput final : public LiveFeed {
public:
    // Units kept that nobody took: about six seconds of a feed.
    static constexpr size_t MAX_WAITING = 16;

    // The clock is a view that outlives the input.
    explicit LiveInput(PlayoutClock& aClock);
    ~LiveInput() override;
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;

    // A receiving UDP address of the framework; false with the reason.
    static bool Check(const std::string& aAddress, std::string* apError);
    // Opens the stack and starts receiving; false with the reason.
    bool Open(const std::string& aAddress, std::string* apError);
    // Ends the thread and closes the stack; Take finds nothing new after it.
    void Close();

    bool Take(Arrival* apArrival, uint64_t aiuUntilMicros) override;

private:
    // The stack's console messages kept, not shown (the last one names why
    // an open failed); its trace lines go to the error trace as always.
    class QuietDiagnostics final : public DiagnosticsSink {
    public:
        void Console(const char* apszText, bool abFlush) override;
        void Trace(const char* apszText) override;
        std::string LastMessage();

    private:
        std::mutex cLock;
        std::string cLast;
    };

    void Run();

    PlayoutClock& cClock;
    QuietDiagnostics cDiagnostics;
    std::unique_ptr<DRMNetworkInterface> cInterface;
    std::thread cThread;
    std::atomic<bool> cbStop{false};
    std::mutex cLock;
    std::condition_variable cArrived;
    std::deque<Arrival> cWaiting;
};
