#pragma once

#include "media/cli/JsonText.h"
#include "player/PlayerOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DRMNetworkInterface;
class MonotonicClock;
class MDIUnit;
class PlayerConsole;
class PlayerDiagnostics;

// Every destination of the playout, fed the same unit at the same grid
// point. With one output it is that output's status the playout reads, so
// the player behaves as it always has; with several the status tells of a
// failure only when every output has failed, since the others play on.
class PlayerOutputs {
public:
    // Before Open. aHost is the destination's host text, aDestination
    // "HOST:PORT".
    void Add(const std::string& aAddress, const std::string& aHost, const std::string& aDestination);
    // Outputs were named on the command line: the figures then go into the
    // status line, the summary and the JSON.
    void SetListed(bool abListed) { cbListed = abListed; }
    bool IsListed() const { return cbListed; }

    // Before Open: the clock of every output's stack (a view).
    void SetClock(MonotonicClock& aClock) { cpClock = &aClock; }
    // Opens each in turn; the first failure's message and exit status.
    int Open(PlayerConsole& aConsole, PlayerDiagnostics& aDiagnostics);
    // Hands the unit to every output; answers whether it was the first.
    bool Send(MDIUnit* apUnit);
    int32_t ReadStatus();
    // The most units any output sent, and every output's figures added up.
    uint64_t SentCount() const;
    PlayerOutput::Figures TotalFigures() const;
    // The output whose failure the playout reports: the first one.
    const PlayerOutput* Reported() const { return cOutputs.empty() ? nullptr : cOutputs.front().get(); }
    void Stop();

    size_t Size() const { return cOutputs.size(); }
    const PlayerOutput& At(size_t aiuIndex) const { return *cOutputs[aiuIndex]; }
    std::vector<DRMNetworkInterface*> Interfaces() const;

    // "; output dcp.udp.pft://...: 3 units, 6 datagrams, ..." per output.
    std::string Text() const;
    JsonText::Document Json() const;

private:
    std::vector<std::unique_ptr<PlayerOutput>> cOutputs;
    MonotonicClock* cpClock = nullptr;
    bool cbListed = false;
};
