#include "player/PlayerReloader.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "host/CaptureFile.h"
#include "host/Console.h"
#include "host/JournalStream.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "player/CapturePlayback.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/MDIUnit.h"
#include "media/recording/RecordingReader.h"
#include "player/KeySource.h"
#include "player/PassLength.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerReport.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// A reload waits for no key: the input has ended for it.
class NoKeys final : public KeySource {
public:
    bool KeyHit() override { return true; }
    int GetKey() override { return Console::END_OF_INPUT; }
};

void Line(int aiPriority, const std::string& aText)
{
    const std::string lLine = JournalStream::Prefix(2, aiPriority) + "mdiplayer: " + aText + "\n";
    std::fputs(lLine.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

std::atomic<PlayerReloader*> PlayerReloader::sinReloader{nullptr};

PlayerReloader::PlayerReloader(const std::string& aConfigPath, const PlayerSettings& aCurrent,
                               PlayerInterfaces& aInterfaces, PlayerReport& aReport)
    : cConfigPath(aConfigPath), cInterfaces(aInterfaces), cReport(aReport), cCurrent(aCurrent)
{
}

PlayerReloader::~PlayerReloader()
{
    PlayerReloader* lpThis = this;
    if (sinReloader.compare_exchange_strong(lpThis, nullptr)) {
        Console::SetHangup(nullptr);
    }
    // A reload still reading the recording holds this object.
    while (cbBusy.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void PlayerReloader::Install()
{
    sinReloader = this;
    Console::SetHangup(&PlayerReloader::OnHangup);
}

void PlayerReloader::OnHangup()
{
    PlayerReloader* lpReloader = sinReloader.load();
    if (lpReloader == nullptr) {
        return;
    }
    // Reading a recording takes its time: not on the thread that ends the
    // program on SIGTERM.
    if (lpReloader->cbBusy.exchange(true)) {
        Line(JournalStream::WARNING, "reload: one is under way already; this SIGHUP is ignored");
        return;
    }
    std::thread([lpReloader] {
        lpReloader->Prepare();
        lpReloader->cbBusy = false;
    }).detach();
}

void PlayerReloader::Refuse(const std::string& aWhy)
{
    Line(JournalStream::WARNING, "reload refused: " + aWhy + "; playing on with " + cCurrent.GetInputPath());
    if (mOnReload) {
        mOnReload(false, "");
    }
}

bool PlayerReloader::Prepare()
{
    std::string lMessages;
    NoKeys lKeys;
    const PlayerConsole::Writer lCollect = [&lMessages](const std::string& aText) { lMessages += aText; };
    PlayerConsole lConsole(lKeys, lCollect, lCollect);
    PlayerSettings lSettings;
    if (lSettings.Load(lConsole, cConfigPath) != PlayerConsole::CONTINUE) {
        Refuse("the settings: " + lConsole.GetFailure());
        return false;
    }
    if (std::strcmp(lSettings.cszDrmOutputAddress, cCurrent.cszDrmOutputAddress) != 0 ||
        lSettings.ciDrmOutputPort != cCurrent.ciDrmOutputPort) {
        Refuse(std::string("a new destination (") + lSettings.cszDrmOutputAddress + ":" +
               std::to_string(lSettings.ciDrmOutputPort) + ") takes a restart");
        return false;
    }
    const std::string lPath = lSettings.GetInputPath();
    // A capture proves itself when it is opened below.
    const bool lbCapture = CaptureFile::IsCapture(lPath);
    const uint64_t liuUnits = lbCapture ? 0 : PassLength::UnitsIn(lPath);
    if (!lbCapture && liuUnits == 0) {
        Refuse("'" + lPath + "' holds no MDI unit");
        return false;
    }
    PlayerInterfaces::Receiving lReceiving;
    if (cInterfaces.OpenReceiving(lConsole, lSettings, &lReceiving) != PlayerConsole::CONTINUE) {
        Refuse(lConsole.GetFailure());
        return false;
    }
    PlayerInterfaces::Receiving lReplaced;
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        lReplaced = std::move(cPrepared); // a reload not yet played gives way
        cPrepared = std::move(lReceiving);
        cPreparedFile = lPath;
        ciuPreparedPerPass = liuUnits;
        cCurrent = lSettings;
        cbPrepared = true;
    }
    if (lReplaced.mReceiver) {
        lReplaced.mReceiver->Stop();
    }
    Line(JournalStream::NOTICE, "reload: " + lPath +
                                    (lbCapture ? std::string(" (a capture)") : " (" + std::to_string(liuUnits) + " units a pass)") +
                                    " plays from the next super-frame");
    return true;
}

bool PlayerReloader::SwapIfPrepared()
{
    if (!cbPrepared.load(std::memory_order_relaxed)) {
        return false;
    }
    std::unique_lock<std::mutex> lGuard(cLock, std::try_to_lock);
    if (!lGuard.owns_lock() || (!cPrepared.mReceiver && !cPrepared.mCapture)) {
        return false; // the next super-frame, then
    }
    PlayerInterfaces::Receiving lOld = cInterfaces.SwapReceiving(std::move(cPrepared));
    cPrepared = PlayerInterfaces::Receiving{};
    cbPrepared = false;
    const std::string lFile = cPreparedFile;
    const uint64_t liuPerPass = ciuPreparedPerPass;
    lGuard.unlock();
    cReport.SetFile(lFile);
    cReport.SetUnitsPerPass(liuPerPass);
    // Stopping the old task waits for it: not on the pacing thread.
    std::thread([lOld = std::move(lOld)]() mutable {
        if (lOld.mReceiver) {
            lOld.mReceiver->Stop();
        }
        lOld = PlayerInterfaces::Receiving{};
    }).detach();
    if (mOnReload) {
        mOnReload(true, lFile);
    }
    return true;
}
