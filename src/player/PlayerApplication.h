#pragma once

#include "player/ConsoleKeys.h"
#include "player/HostPlayoutClock.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerReport.h"
#include "player/PlayerService.h"
#include "player/PlayerSettings.h"
#include "player/PlayerSignalEnding.h"
#include "player/SendGate.h"

class KeySource;
class MonotonicClock;
class PlayoutClock;
struct PlayerOptions;

// The player: banner, settings, the two interfaces, then the playout loop
// until q, a limit of the command line or a fatal condition.
class PlayerApplication {
public:
    // The options are a view; they outlive the application.
    explicit PlayerApplication(const PlayerOptions& aOptions);

    // What a run in another program's process goes by instead of the
    // console's keys and the host's clock (views that outlive the
    // application); it leaves the scheduling of its caller's threads alone.
    struct Ports {
        KeySource& mKeys;
        PlayoutClock& mClock;
        // The clocks of the receiving stack and the sending ones; null:
        // the host's.
        MonotonicClock* mpReceivingClock = nullptr;
        MonotonicClock* mpSendingClock = nullptr;
    };
    PlayerApplication(const PlayerOptions& aOptions, const Ports& aPorts);

    // Answers the exit status: 0 after q, a limit or a finished recording,
    // PlayerConsole::EXIT_SETUP_STATUS after a failure of the settings or
    // the recording, 1 after every other failure and after a run that sent
    // nothing.
    int Run();

    // The interfaces of the run, for such a run's clock to see its sends.
    PlayerInterfaces& GetInterfaces() { return cInterfaces; }

private:
    int Play();

    const PlayerOptions& cOptions;
    ConsoleKeys cConsoleKeys;
    HostPlayoutClock cHostClock;
    KeySource& cKeys;
    PlayoutClock& cClock;
    const bool cbRealTime;
    PlayerConsole cConsole{cKeys};
    PlayerReport cReport;
    PlayerSettings cSettings;
    PlayerInterfaces cInterfaces;
    // The units go out through the gate, which an ending by signal closes.
    SendGate cGate{cInterfaces};
    PlayerSignalEnding cSignalEnding{cReport, cGate};
    // systemd's notifications, --http and the reload on SIGHUP.
    PlayerService cService{cOptions, cReport, cInterfaces};
};
