#include "player/PlayoutLoop.h"

#include "host/Console.h"
#include "networking/DRMNetworkInterface.h"
#include "networking/MDIUnit.h"
#include "networking/StatusCodes.h"
#include "player/DrmModeReport.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayoutPriorities.h"

#include <memory>

PlayoutLoop::PlayoutLoop(PlayerInterfaces& aInterfaces, const char* apszInputFileName)
    : cInterfaces(aInterfaces), cpszInputFileName(apszInputFileName)
{
}

int PlayoutLoop::Run()
{
    PlayoutPriorities::Apply(cInterfaces);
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
    if (cbLineOpen) {
        PlayerConsole::Print("\n");
    }
    return true;
}

int PlayoutLoop::Pass()
{
    if (QuitRequested()) {
        return PlayerConsole::EXIT_OK;
    }

    DRMNetworkInterface* lpReceiver = cInterfaces.GetReceiver();
    auto lpUnit = std::make_unique<MDIUnit>(0, 0, 0);
    uint32_t liuResult = lpReceiver->ReceiveMDI(lpUnit.get());
    if (liuResult == FAILED) {
        return PlayerConsole::Fail("\nMDIRcvError %d", static_cast<int>(lpReceiver->GetStatus()));
    }
    if (liuResult == TIME_OUT) {
        PlayerConsole::Print("\nTimeOutMDI");
        cbLineOpen = true;
        return PlayerConsole::CONTINUE;
    }
    if (!lpUnit->Parse()) {
        return PlayerConsole::FailWithKey("\nMDI Parse Error %d", static_cast<int>(lpUnit->GetError()));
    }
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
    // A q typed during the pause still quits before the next unit goes out.
    cPacer.Pause();
    if (QuitRequested()) {
        return PlayerConsole::EXIT_OK;
    }
    DRMNetworkInterface* lpSender = cInterfaces.GetSender();
    lpSender->Send(lpUnit.get());
    // Send only queues the unit: this is what the sending task recorded
    // since the previous read, normally about an earlier unit.
    int32_t liStatus = lpSender->GetStatus();
    if (liStatus == END_OF_FILE) {
        lpUnit.reset();
        cInterfaces.StopAndDelete();
        PlayerConsole::Print("\n\nOutput file \"%s\" recorded.\n\n", cpszInputFileName);
        PlayerConsole::Print("Press any key to exit\n");
        PlayerConsole::WaitForKey();
        return PlayerConsole::EXIT_OK;
    }
    if (liStatus != 0) {
        return PlayerConsole::FailWithKey("DRM Sender Error %d\n", static_cast<int>(liStatus));
    }

    PlayerConsole::Print("\t\t*** %c ***\r", SpinnerCharacter(ciuFrameCounter));
    cbLineOpen = true;
    ++ciuFrameCounter;
    return PlayerConsole::CONTINUE;
}
