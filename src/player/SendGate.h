#pragma once

#include "player/UnitSink.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Stands between the playout and its sink so that an ending by signal can
// stop the sends: each hand-over happens under the gate's lock, and once
// Close has returned none begins. The ending then waits until the sink has
// sent what was handed over, so its summary counts all that went out.
class SendGate final : public UnitSink {
public:
    // The sink is a view; it outlives the gate.
    explicit SendGate(UnitSink& aSink);

    // Passes the unit on, unless the gate is closed.
    bool Send(MDIUnit* apUnit) override;
    int32_t GetSendStatus() override;
    uint64_t GetSentCount() const override;
    SendFigures GetSendFigures() const override { return cSink.GetSendFigures(); }
    std::string GetSendFailure(int32_t aiStatus) override { return cSink.GetSendFailure(aiStatus); }
    void StopAndDelete() override;
    void FinishSends() override { cSink.FinishSends(); }

    // Any thread; waits for a hand-over in progress.
    void Close();
    // Units passed on so far. Any thread.
    uint64_t HandedOver() const { return ciuHandedOver.load(); }

private:
    UnitSink& cSink;
    std::mutex cLock;
    bool cbClosed = false; // under cLock
    std::atomic<uint64_t> ciuHandedOver{0};
};
