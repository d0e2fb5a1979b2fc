#include "player/PlayoutLoop.h"

#include "host/Console.h"
#include "networking/DRMNetworkInterface.h"
#include "networking/MDIUnit.h"
#include "networking/StatusCodes.h"
#include "player/DrmModeReport.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerReport.h"

#include <memory>

PlayoutLoop::PlayoutLoop(PlayerInterfaces& aInterfaces, const char* apszInputFileName, PlayerReport& aReport,
                         const Limits& aLimits)
    : cInterfaces(aInterfaces), cpszInputFileName(apszInputFileName), cReport(aReport), cLimits(aLimits)
{
}

int PlayoutLoop::Run()
{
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

bool PlayoutLoop::LimitReached()
{
    // The pause after the last send is over here, so that unit has had its
    // whole 400 ms to leave.
    if (cLimits.miuUnitsToRead != 0 && cReport.UnitsRead() >= cLimits.miuUnitsToRead) {
        cReport.SetEnding(PlayerReport::Ending::PASSES);
        return true;
    }
    if (cLimits.miuMicros != 0 && cReport.ElapsedMicros() >= cLimits.miuMicros) {
        cReport.SetEnding(PlayerReport::Ending::DURATION);
        return true;
    }
    return false;
}

int PlayoutLoop::Pass()
{
    if (Console::KeyHit() && Console::GetKey() == 'q') {
        // The spinner line ends with a carriage return only: the shell's
        // prompt gets a line of its own.
        if (PlayerConsole::IsLineOpen()) {
            PlayerConsole::Print("\n");
        }
        cReport.SetEnding(PlayerReport::Ending::QUIT);
        return PlayerConsole::EXIT_OK;
    }
    if (LimitReached()) {
        return PlayerConsole::EXIT_OK;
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

    DRMNetworkInterface* lpSender = cInterfaces.GetSender();
    lpSender->Send(lpUnit.get());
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
    cPacer.Pause();
    return PlayerConsole::CONTINUE;
}
