#include "player/PlayoutLoop.h"

#include "host/Clock.h"
#include "host/Console.h"
#include "networking/DRMNetworkInterface.h"
#include "networking/MDIUnit.h"
#include "networking/StatusCodes.h"
#include "player/DrmModeReport.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerReport.h"
#include "player/PlayoutPriorities.h"

#include <memory>
#include <mutex>

PlayoutLoop::PlayoutLoop(PlayerInterfaces& aInterfaces, const char* apszInputFileName, PlayerReport& aReport,
                         const Limits& aLimits)
    : cInterfaces(aInterfaces), cpszInputFileName(apszInputFileName), cReport(aReport), cLimits(aLimits)
{
}

int PlayoutLoop::Run()
{
    PlayoutPriorities::Apply(cInterfaces);
    cReport.AttachSender(cInterfaces.GetSender());
    cReport.StartPlayout();
    int liStatus = PlayerConsole::CONTINUE;
    while ((liStatus = Pass()) == PlayerConsole::CONTINUE) {
    }
    return liStatus;
}

char PlayoutLoop::SpinnerCharacter(uint32_t aiuFrameCounter)
{
    static const char kSpinner[] = {'|', '/', '-', '\\'};
    return kSpinner[aiuFrameCounter % 4];
}

bool PlayoutLoop::QuitRequested()
{
    if (!Console::KeyHit() || Console::GetKey() != 'q') {
        return false;
    }
    // The spinner line ends with a carriage return only: the shell's prompt
    // gets a line of its own.
    if (PlayerConsole::IsLineOpen()) {
        PlayerConsole::Print("\n");
    }
    cReport.SetEnding(PlayerReport::Ending::QUIT);
    return true;
}

bool PlayoutLoop::PassesDone() const
{
    return cLimits.miuUnitsToRead != 0 && cReport.UnitsRead() >= cLimits.miuUnitsToRead;
}

bool PlayoutLoop::DurationOver() const
{
    return cLimits.miuMicros != 0 && cReport.ElapsedMicros() >= cLimits.miuMicros;
}

int PlayoutLoop::EndBetweenUnits(PlayerReport::Ending aeEnding)
{
    // The last unit sent gets its whole 400 ms on air, and the sending task
    // the time to pass it down, before the program ends.
    if (ciuLastSend != 0) {
        const uint64_t liuEnd = ciuLastSend + PlayoutPacer::PERIOD_MICROS;
        const uint64_t liuNow = Clock::MonotonicMicros();
        if (liuNow < liuEnd) {
            Clock::SleepMs(static_cast<uint32_t>((liuEnd - liuNow + 999) / 1000));
        }
    }
    cReport.SetEnding(aeEnding);
    return PlayerConsole::EXIT_OK;
}

int PlayoutLoop::Pass()
{
    if (QuitRequested()) {
        return PlayerConsole::EXIT_OK;
    }
    if (PassesDone()) {
        return EndBetweenUnits(PlayerReport::Ending::PASSES);
    }
    if (DurationOver()) {
        return EndBetweenUnits(PlayerReport::Ending::DURATION);
    }
    cReport.PrintStatusIfDue();

    DRMNetworkInterface* lpReceiver = cInterfaces.GetReceiver();
    auto lpUnit = std::make_unique<MDIUnit>(0, 0, 0);
    uint32_t liuResult = lpReceiver->ReceiveMDI(lpUnit.get());
    if (liuResult == FAILED) {
        return PlayerConsole::Fail("\nMDIRcvError %d", static_cast<int>(lpReceiver->GetStatus()));
    }
    if (liuResult == TIME_OUT) {
        PlayerConsole::Print("\nTimeOutMDI");
        return PlayerConsole::CONTINUE;
    }
    if (!lpUnit->Parse()) {
        return PlayerConsole::FailWithKey("\nMDI Parse Error %d", static_cast<int>(lpUnit->GetError()));
    }
    cReport.CountRead();
    // Skipped units are renumbered too; the counter only grows on a send,
    // so the units that go out carry 0, 1, 2, ... without a gap.
    lpUnit->SetDLFC(ciuFrameCounter, true);
    uint8_t lFac[9] = {};
    lpUnit->GetFAC(lFac);
    if (!cAlignment.Accept(static_cast<uint8_t>((lFac[0] >> 5) & 3))) {
        return PlayerConsole::CONTINUE;
    }

    if (!cPacer.HasStarted()) {
        uint8_t lRobustnessMode = 0;
        if (lpUnit->GetRobustnessMode(&lRobustnessMode) != 1) {
            return PlayerConsole::FailWithKey("\nMDI INPUT FILE IS CORRUPTED!!!\n");
        }
        DrmModeReport::Print(lFac, lRobustnessMode);
    }

    // The unit is ready before its grid point, so the send follows the end
    // of the pause at once; the first send starts the grid without a pause.
    // A q typed during the pause still quits before the next unit goes out,
    // and no unit starts once the duration is over.
    cPacer.Pause();
    if (QuitRequested()) {
        return PlayerConsole::EXIT_OK;
    }
    if (DurationOver()) {
        return EndBetweenUnits(PlayerReport::Ending::DURATION);
    }
    DRMNetworkInterface* lpSender = cInterfaces.GetSender();
    {
        std::lock_guard<std::mutex> lGate(cReport.SendLock());
        if (cReport.IsSendingStopped()) {
            return PlayerConsole::CONTINUE; // the program is ending
        }
        ciuLastSend = Clock::MonotonicMicros();
        lpSender->Send(lpUnit.get());
        cReport.CountHandedOver();
    }
    // Send only queues the unit: this is what the sending task recorded
    // since the previous read, normally about an earlier unit.
    int32_t liStatus = lpSender->GetStatus();
    if (liStatus == END_OF_FILE) {
        lpUnit.reset();
        cReport.SetEnding(PlayerReport::Ending::RECORDED);
        cReport.DetachSender();
        cInterfaces.StopAndDelete();
        PlayerConsole::Print("\n\nOutput file \"%s\" recorded.\n\n", cpszInputFileName);
        PlayerConsole::Print("Press any key to exit\n");
        PlayerConsole::WaitForKey();
        return PlayerConsole::EXIT_OK;
    }
    if (liStatus != 0) {
        return PlayerConsole::FailWithKey("DRM Sender Error %d\n", static_cast<int>(liStatus));
    }

    if (!cLimits.mbQuiet) {
        PlayerConsole::Print("\t\t*** %c ***\r", SpinnerCharacter(ciuFrameCounter));
    }
    ++ciuFrameCounter;
    return PlayerConsole::CONTINUE;
}
