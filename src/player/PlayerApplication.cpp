#include "player/PlayerApplication.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "drmutil/ErrorTrace.h"
#include "drmutil/Resolve.h"
#include "host/CaptureFile.h"
#include "host/FileSystem.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/MDIUnit.h"
#include "player/CapturePlayback.h"
#include "player/FallbackSwitch.h"
#include "player/LiveInput.h"
#include "player/PlayerConsole.h"
#include "player/PassLength.h"
#include "player/PlayerOptions.h"
#include "host/Clock.h"
#include "player/PlayoutLoop.h"
#include "player/SfnTimestamps.h"
#include "player/PlayoutPriorities.h"
#include "media/cli/OutputTarget.h"
#include "media/cli/ToolOptions.h"
#include "media/recording/RecordingReader.h"

#include <memory>

namespace {

// The summary is written over its file whole: naming the recording or the
// settings there (also through a link) would replace them with JSON.
std::string JsonClash(const std::string& aJsonPath, const PlayerSettings& aSettings)
{
    if (aJsonPath.empty() || aJsonPath == "-") {
        return "";
    }
    OutputTarget lTarget;
    std::string lError;
    if (!lTarget.Resolve(aJsonPath, &lError)) {
        return lError;
    }
    if (lTarget.IsSameFileAs(aSettings.GetSettingsPath())) {
        return "'" + aJsonPath + "' is the settings file";
    }
    if (lTarget.IsSameFileAs(aSettings.GetInputPath())) {
        return "'" + aJsonPath + "' is the recording";
    }
    return "";
}

} // namespace

PlayerApplication::PlayerApplication(const PlayerOptions& aOptions)
    : cOptions(aOptions), cKeys(cConsoleKeys), cClock(cHostClock), cbRealTime(true), cReport(aOptions, cConsole, cClock)
{
}

PlayerApplication::PlayerApplication(const PlayerOptions& aOptions, const Ports& aPorts)
    : cOptions(aOptions), cKeys(aPorts.mKeys), cClock(aPorts.mClock), cbRealTime(false),
      cReport(aOptions, cConsole, cClock)
{
    if (aPorts.mpReceivingClock != nullptr && aPorts.mpSendingClock != nullptr) {
        cInterfaces.SetStackClocks(*aPorts.mpReceivingClock, *aPorts.mpSendingClock);
    }
}

int PlayerApplication::Run()
{
    return cReport.Finish(Play());
}

int PlayerApplication::Play()
{
    if (!cOptions.mTraceDirectory.empty()) {
        SetErrorTraceDirectory(cOptions.mTraceDirectory.c_str());
    } else if (!cOptions.mConfigPath.empty()) {
        // The recording is opened from the settings' folder; the trace
        // stays where it would be without --config.
        char lszDirectory[PlayerSettings::DIRECTORY_SIZE];
        if (FileSystem::GetCurrentDirectory(lszDirectory, sizeof lszDirectory) != 0) {
            SetErrorTraceDirectory(lszDirectory);
        }
    }
    CNameResolutionDaemon::SetFailureThreshold(cOptions.miuProbeFailures);
    Resolve::SetQuiet(cOptions.mbQuiet);

    cConsole.Print("******************************************\n");
    cConsole.Print("** Starting MDI File Player application **\n");
    cConsole.Print("******************************************\n\n");

    int liStatus = cSettings.Load(cConsole, cOptions.mConfigPath);
    if (liStatus != PlayerConsole::CONTINUE) {
        return liStatus;
    }
    const std::string lClash = JsonClash(cOptions.mJsonPath, cSettings);
    if (!lClash.empty()) {
        cReport.KeepJsonFileUnwritten();
        return ToolOptions::UsageError("mdiplayer", "--json: " + lClash);
    }
    cReport.SetFile(cSettings.GetInputPath());
    if (cOptions.mbSettingsOutput) {
        cReport.SetDestination(cSettings.cszDrmOutputAddress, cSettings.ciDrmOutputPort);
    }
    cInterfaces.SetListedOutputs(cOptions.mOutputs, cOptions.mbSettingsOutput);
    cReport.SetOutputs(&cInterfaces.GetOutputs());
    PlayoutLoop::Limits lLimits;
    lLimits.mbQuiet = cOptions.mbQuiet;
    lLimits.miuMicros = cOptions.miuDurationMicros;
    if (cReport.IsEnabled()) {
        const uint64_t liuPerPass = PassLength::UnitsIn(cSettings.GetInputPath());
        cReport.SetUnitsPerPass(liuPerPass);
        lLimits.miuUnitsToRead = cOptions.miuLoops * liuPerPass;
    }
    // BSD sockets need no library start-up, so that step cannot fail here.
    liStatus = cInterfaces.Open(cConsole, cSettings);
    if (liStatus != PlayerConsole::CONTINUE) {
        return liStatus;
    }
    liStatus = cService.Start(cConsole, cSettings);
    if (liStatus != PlayerConsole::CONTINUE) {
        return liStatus;
    }
    // A live feed is the input, the recording its fallback.
    std::unique_ptr<LiveInput> lpLive;
    std::unique_ptr<FallbackSwitch> lpSwitch;
    if (!cOptions.mLiveAddress.empty()) {
        lpLive = std::make_unique<LiveInput>(cClock);
        std::string lError;
        if (!lpLive->Open(cOptions.mLiveAddress, &lError)) {
            cConsole.SetCause(PlayerConsole::Blame::RUN, lError);
            return cConsole.Fail("\nUnable to open the live feed \"%s\"\n", cOptions.mLiveAddress.c_str());
        }
        FallbackSwitch::Settings lSettings;
        lSettings.miuBufferFrames = cOptions.miuLiveBufferFrames;
        lSettings.miuFallbackAfterMicros = cOptions.miuFallbackAfterMicros;
        lSettings.miuReturnAfterMicros = cOptions.miuReturnAfterMicros;
        lpSwitch = std::make_unique<FallbackSwitch>(*lpLive, cInterfaces, cClock, cConsole, cReport, lSettings);
        lpSwitch->SetNextObserver(&cService);
        cReport.SetLiveInput();
        cConsole.Print("\nPlaying the live feed at \"%s\", the recording as its fallback.\n",
                       cOptions.mLiveAddress.c_str());
    }
    cConsole.Print("\nStarting DRM player application. PRESS 'q' to quit.\n");
    // On the thread that paces the playout, once the first unit is out and
    // both tasks run: the first datagram waits for none of it.
    cInterfaces.SetAfterFirstSend([this] {
        if (cbRealTime && PlayoutPriorities::Apply(cInterfaces)) {
            PlayoutPriorities::LockMemory();
        }
        cService.FirstUnitOut();
    });
    UnitSource& lSource = lpSwitch ? static_cast<UnitSource&>(*lpSwitch) : cInterfaces;
    PlayoutLoop lLoop({lSource, cGate, cKeys, cClock}, cConsole, cReport, cSettings.cszInputFileName, lLimits);
    lLoop.SetObserver(lpSwitch ? static_cast<PlayoutObserver*>(lpSwitch.get()) : &cService);
    std::unique_ptr<SfnTimestamps> lpTimestamps;
    if (cOptions.mbTistDelay) {
        lpTimestamps = std::make_unique<SfnTimestamps>(cOptions.miuTistDelayMs, &Clock::WallMicros);
        lLoop.SetTimestamps(lpTimestamps.get());
    }
    return lLoop.Run();
}
