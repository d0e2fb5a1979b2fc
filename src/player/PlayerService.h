#pragma once

#include "host/ServiceNotifier.h"
#include "player/PlayoutObserver.h"

#include <cstdint>
#include <memory>
#include <string>

class PlayerConsole;
class PlayerInterfaces;
class PlayerMonitor;
class PlayerReloader;
class PlayerReport;
class PlayerSettings;
struct PlayerOptions;

// The player as a service: systemd's notifications (ready once the first
// unit is out, the status line, the watchdog's keep-alives from the pacing
// loop), the HTTP monitor of --http, and the reload on SIGHUP when there
// is no terminal. Each part is there only when asked for, so a run from a
// shell without these options is unchanged.
class PlayerService final : public PlayoutObserver {
public:
    // How often the status line goes to the service manager.
    static constexpr uint64_t STATUS_MICROS = 10000000;

    // Views that outlive the service.
    PlayerService(const PlayerOptions& aOptions, PlayerReport& aReport, PlayerInterfaces& aInterfaces);
    ~PlayerService() override;

    // Once the settings are loaded and the interfaces open, before the
    // playout: starts the monitor and installs the reload. Answers
    // PlayerConsole::CONTINUE or an exit status after a message.
    int Start(PlayerConsole& aConsole, const PlayerSettings& aSettings);
    // On the pacing thread once the first unit is out.
    void FirstUnitOut();

    void OnPass(uint64_t aiuNowMicros) override;
    void OnSent(uint64_t aiuDueMicros, uint64_t aiuSentMicros) override;
    void OnSuperFrameEnd() override;

    // Whether SIGHUP reloads: a run with options and no terminal on its
    // standard input, as under the service's unit.
    static bool ReloadsOnHangup(const PlayerOptions& aOptions, bool abInputIsTerminal);

private:
    const PlayerOptions& cOptions;
    PlayerReport& cReport;
    PlayerInterfaces& cInterfaces;
    ServiceNotifier cNotifier;
    std::unique_ptr<PlayerMonitor> cpMonitor;
    std::unique_ptr<PlayerReloader> cpReloader;
    bool cbStatusSent = false;
    uint64_t ciuLastStatus = 0;
};
