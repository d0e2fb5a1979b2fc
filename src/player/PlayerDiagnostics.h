#pragma once

#include "networking/layers/DiagnosticsSink.h"

#include <atomic>
#include <mutex>
#include <string>

// The sink of the player's two stacks: their messages go where the
// framework's always go (standard output, the error trace), and the last
// one is kept, so that a failure can name its cause in words.
class PlayerDiagnostics final : public DiagnosticsSink {
public:
    void Console(const char* apszText, bool abFlush) override;
    void Trace(const char* apszText) override;

    // The last console message or trace line, on one line (the receive
    // FIFO's time-out line left out); empty before the first and after
    // Forget.
    std::string LastMessage();
    void Forget();
    // While true, the receive FIFO's time-out line is left out: a wait cut
    // into slices reports its time-out once, at its end.
    void MuteTimeOutLine(bool abMute) { cbMuteTimeOut = abMute; }

    static constexpr const char* TIME_OUT_LINE = "TIME_OUT on ciSemaphore->obtain\n";

private:
    void Keep(const char* apszText);

    std::mutex cLock;
    std::string cLast;
    std::atomic<bool> cbMuteTimeOut{false};
};
