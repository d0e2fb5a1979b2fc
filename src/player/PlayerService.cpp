#include "player/PlayerService.h"

#include "host/Clock.h"
#include "player/PlayerConsole.h"
#include "player/PlayerMonitor.h"
#include "player/PlayerOptions.h"
#include "player/PlayerReloader.h"
#include "player/PlayerReport.h"

#include <unistd.h>

PlayerService::PlayerService(const PlayerOptions& aOptions, PlayerReport& aReport, PlayerInterfaces& aInterfaces)
    : cOptions(aOptions), cReport(aReport), cInterfaces(aInterfaces)
{
}

PlayerService::~PlayerService() = default;

bool PlayerService::ReloadsOnHangup(const PlayerOptions& aOptions, bool abInputIsTerminal)
{
    return aOptions.mbReport && !abInputIsTerminal;
}

int PlayerService::Start(PlayerConsole& aConsole, const PlayerSettings& aSettings)
{
    if (!cOptions.mHttpAddress.empty()) {
        cpMonitor = std::make_unique<PlayerMonitor>(cReport, cInterfaces);
        cpMonitor->SetInput(cReport.GetFile());
        if (!cOptions.mLiveAddress.empty()) {
            cpMonitor->ShowLive(cOptions.mLiveAddress);
        }
        std::string lError;
        // Its threads are made here, before the playout's priorities: they
        // stay time-shared.
        if (!cpMonitor->Start(cOptions.mHttpAddress, &lError)) {
            return aConsole.Fail("\nmdiplayer: --http: %s\n", lError.c_str());
        }
        std::fprintf(stderr, "mdiplayer: serving %s (metrics, status.json)\n", cpMonitor->Url().c_str());
        std::fflush(stderr);
    }
    if (ReloadsOnHangup(cOptions, isatty(STDIN_FILENO) != 0)) {
        cpReloader = std::make_unique<PlayerReloader>(cOptions.mConfigPath, aSettings, cInterfaces, cReport);
        cpReloader->mOnReload = [this](bool abApplied, const std::string& aFile) {
            if (cpMonitor) {
                cpMonitor->CountReload(abApplied);
                if (abApplied) {
                    cpMonitor->SetInput(aFile);
                }
            }
            if (abApplied) {
                cNotifier.Status(cReport.StatusLine());
            }
        };
        cpReloader->Install();
    }
    return PlayerConsole::CONTINUE;
}

void PlayerService::FirstUnitOut()
{
    cNotifier.Ready(cReport.StatusLine());
    cbStatusSent = true;
    ciuLastStatus = Clock::MonotonicMicros();
}

void PlayerService::OnPass(uint64_t aiuNowMicros)
{
    cNotifier.Watchdog(aiuNowMicros);
}

void PlayerService::OnSent(uint64_t aiuDueMicros, uint64_t aiuSentMicros)
{
    if (cpMonitor) {
        cpMonitor->Record(aiuDueMicros, aiuSentMicros);
    }
    // After the send, so the line costs the next unit nothing.
    if (cNotifier.IsEnabled() && cbStatusSent && aiuSentMicros - ciuLastStatus >= STATUS_MICROS) {
        ciuLastStatus = aiuSentMicros;
        cNotifier.Status(cReport.StatusLine());
    }
}

void PlayerService::OnSuperFrameEnd()
{
    if (cpReloader) {
        cpReloader->SwapIfPrepared();
    }
}
