#include "player/PlayoutLoop.h"

#include "networking/wire/MDIUnit.h"
#include "player/SfnTimestamps.h"
#include "networking/wire/StatusCodes.h"
#include "player/DrmModeReport.h"
#include "player/KeySource.h"
#include "player/PlayerConsole.h"
#include "player/PlayoutClock.h"
#include "player/PlayoutObserver.h"
#include "player/UnitSink.h"
#include "player/UnitSource.h"

#include <algorithm>
#include <memory>
#include <string>

PlayoutLoop::PlayoutLoop(const Ports& aPorts, PlayerConsole& aConsole, PlayerReport& aReport,
                         const char* apszInputFileName, const Limits& aLimits)
    : cSource(aPorts.mSource)
    , cSink(aPorts.mSink)
    , cKeys(aPorts.mKeys)
    , cClock(aPorts.mClock)
    , cConsole(aConsole)
    , cReport(aReport)
    , cpszInputFileName(apszInputFileName)
    , cLimits(aLimits)
{
}

int PlayoutLoop::Run()
{
    cReport.AttachSender(&cSink);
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
    if (!cKeys.KeyHit() || cKeys.GetKey() != 'q') {
        return false;
    }
    // The spinner line ends with a carriage return only: the shell's prompt
    // gets a line of its own.
    if (cConsole.IsLineOpen()) {
        cConsole.Print("\n");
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

void PlayoutLoop::Pause()
{
    ciuDue = cPacer.NextDeadline(cClock.NowMicros());
    cClock.WaitUntilMicros(ciuDue);
}

int PlayoutLoop::EndBetweenUnits(PlayerReport::Ending aeEnding)
{
    // The last unit sent gets its whole 400 ms on air, and the sending task
    // the time to pass it down, before the program ends.
    if (cbSentAny) {
        cClock.WaitUntilMicros(ciuLastSend + PlayoutPacer::PERIOD_MICROS);
    }
    cReport.SetEnding(aeEnding);
    if (!cbSentAny) {
        // A run that sent nothing did not do its job, however it ended.
        const std::string lWhy = cReport.UnitsRead() == 0 ? cSource.GetReceiveFailure() : "";
        cConsole.SetCause(PlayerConsole::Blame::RUN,
                          "no unit was sent in " + std::to_string(cReport.ElapsedMicros() / 1000) +
                              " ms of playout (" + std::to_string(cReport.UnitsRead()) + " read)" +
                              (lWhy.empty() ? "" : ": " + lWhy));
        return cConsole.Fail("%s", "");
    }
    return PlayerConsole::EXIT_OK;
}

Outcome PlayoutLoop::Receive(MDIUnit* apUnit)
{
    if (cLimits.miuMicros == 0 && !cReport.HasStatusLines()) {
        return cSource.ReceiveMDI(apUnit);
    }
    const uint64_t liuEnd = cClock.NowMicros() + RECEIVE_WAIT_MICROS;
    for (;;) {
        const uint64_t liuNow = cClock.NowMicros();
        uint64_t liuUntil = liuEnd;
        if (cLimits.miuMicros != 0) {
            const uint64_t liuElapsed = cReport.ElapsedMicros();
            const uint64_t liuLeft = cLimits.miuMicros > liuElapsed ? cLimits.miuMicros - liuElapsed : 0;
            liuUntil = std::min(liuUntil, liuNow + liuLeft);
        }
        if (cReport.HasStatusLines()) {
            liuUntil = std::min(liuUntil, std::max(cReport.NextStatusMicros(), liuNow));
        }
        const bool lbLast = liuUntil >= liuEnd;
        const uint64_t liuWait = liuUntil > liuNow ? liuUntil - liuNow : 0;
        const Outcome lResult =
            cSource.ReceiveMDIWithin(apUnit, static_cast<uint32_t>((liuWait + 999) / 1000), lbLast);
        // A source that answered before its part of the wait was over has
        // given its own answer.
        const uint64_t liuAfter = cClock.NowMicros();
        if (lResult != TIME_OUT || lbLast || liuAfter >= liuEnd || liuAfter + LATE_MICROS < liuUntil) {
            return lResult;
        }
        cReport.PrintStatusIfDue();
        if (DurationOver()) {
            return TIME_OUT;
        }
    }
}

int PlayoutLoop::TimedOut()
{
    if (DurationOver()) {
        return EndBetweenUnits(PlayerReport::Ending::DURATION);
    }
    if (cReport.UnitsRead() == 0) {
        // A recording yields its first unit at once: a source that has
        // yielded none in the whole wait will not.
        const std::string lWhy = cSource.GetReceiveFailure();
        cConsole.SetCause(PlayerConsole::Blame::SETUP,
                          "no MDI unit came from \"" + std::string(cpszInputFileName) + "\" in " +
                              std::to_string(RECEIVE_WAIT_MICROS / 1000000) + " s" +
                              (lWhy.empty() ? "" : ": " + lWhy));
        return cConsole.Fail("\nTimeOutMDI");
    }
    cConsole.Print("\nTimeOutMDI");
    return PlayerConsole::CONTINUE;
}

int PlayoutLoop::Pass()
{
    if (cpObserver != nullptr) {
        cpObserver->OnPass(cClock.NowMicros());
    }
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

    auto lpUnit = std::make_unique<MDIUnit>(0, 0, 0);
    const Outcome lResult = Receive(lpUnit.get());
    if (lResult == FAILED) {
        const int32_t liStatus = cSource.GetReceiveStatus();
        const std::string lWhy = cSource.GetReceiveFailure();
        if (!lWhy.empty()) {
            cConsole.SetCause(PlayerConsole::Blame::RUN, lWhy);
        }
        return cConsole.Fail("\nMDIRcvError %d", static_cast<int>(liStatus));
    }
    if (lResult == TIME_OUT) {
        return TimedOut();
    }
    if (lpUnit->Parse() == FAILED) {
        const int32_t liError = lpUnit->GetError();
        const char* lpszName = StatusCodeName(liError);
        cConsole.SetCause(PlayerConsole::Blame::SETUP,
                          "unit " + std::to_string(cReport.UnitsRead() + 1) + " of \"" + cpszInputFileName +
                              "\" is no MDI unit (" + (lpszName != nullptr ? lpszName : "error") + " " +
                              std::to_string(liError) + ")");
        return cConsole.FailWithKey("\nMDI Parse Error %d", static_cast<int>(liError));
    }
    cReport.CountRead();
    // Skipped units are renumbered too; the counter only grows on a send,
    // so the units that go out carry 0, 1, 2, ... without a gap.
    // A parsed unit has its "dlfc", so both succeed.
    static_cast<void>(lpUnit->SetDLFC(ciuFrameCounter, true));
    uint8_t lFac[MDIUnit::FAC_SIZE] = {};
    static_cast<void>(lpUnit->GetFAC(lFac));
    const uint8_t liuIdentity = static_cast<uint8_t>((lFac[0] >> 5) & 3);
    if (!cAlignment.Accept(liuIdentity)) {
        return PlayerConsole::CONTINUE;
    }

    if (!cPacer.HasStarted()) {
        uint8_t lRobustnessMode = 0;
        if (lpUnit->GetRobustnessMode(&lRobustnessMode) != SUCCESSFUL) {
            cConsole.SetCause(PlayerConsole::Blame::SETUP,
                              "the first unit of \"" + std::string(cpszInputFileName) +
                                  "\" to be sent has no robustness mode (no \"robm\" item)");
            return cConsole.FailWithKey("\nMDI INPUT FILE IS CORRUPTED!!!\n");
        }
        DrmModeReport::Print(cConsole, lFac, lRobustnessMode);
    }

    // The unit is ready before its grid point, so the send follows the end
    // of the pause at once; the first send starts the grid without a pause.
    // A q typed during the pause still quits before the next unit goes out,
    // and no unit starts once the duration is over.
    cPacer.SkipPeriods(cSource.TakeEmptyPeriods());
    Pause();
    if (QuitRequested()) {
        return PlayerConsole::EXIT_OK;
    }
    if (DurationOver()) {
        return EndBetweenUnits(PlayerReport::Ending::DURATION);
    }
    const uint64_t liuNow = cClock.NowMicros();
    if (liuNow > cPacer.GridPoint() + LATE_MICROS) {
        cReport.CountLate();
    }
    // Stamped once, at the grid point, for every output alike.
    MDIUnit* lpSent = lpUnit.get();
    if (cpTimestamps != nullptr) {
        if (MDIUnit* lpStamped = cpTimestamps->Stamp(*lpUnit, cPacer.GridPoint(), liuNow)) {
            lpSent = lpStamped;
        }
    }
    if (!cSink.Send(lpSent)) {
        return PlayerConsole::CONTINUE; // the program is ending
    }
    cbSentAny = true;
    ciuLastSend = liuNow;
    if (cpObserver != nullptr) {
        cpObserver->OnSent(ciuDue, liuNow);
    }
    // A view of the source's data, which the ending of a recording frees.
    lpUnit.reset();
    const int liEnding = CheckSendStatus();
    if (liEnding != PlayerConsole::CONTINUE) {
        return liEnding;
    }

    if (!cLimits.mbQuiet) {
        cConsole.Print("\t\t*** %c ***\r", SpinnerCharacter(ciuFrameCounter));
    }
    ++ciuFrameCounter;
    if (cpObserver != nullptr && cAlignment.GetState() == 0) {
        cpObserver->OnSuperFrameEnd();
    }
    return PlayerConsole::CONTINUE;
}

int PlayoutLoop::CheckSendStatus()
{
    // Send only queues the unit: this is what the sending side recorded
    // since the previous read, normally about an earlier unit.
    const int32_t liStatus = cSink.GetSendStatus();
    if (liStatus == END_OF_FILE) {
        cReport.SetEnding(PlayerReport::Ending::RECORDED);
        cReport.DetachSender();
        cSink.StopAndDelete();
        cConsole.Print("\n\nOutput file \"%s\" recorded.\n\n", cpszInputFileName);
        cConsole.Print("Press any key to exit\n");
        cConsole.WaitForKey();
        return PlayerConsole::EXIT_OK;
    }
    if (liStatus != 0) {
        const std::string lWhy = cSink.GetSendFailure(liStatus);
        if (!lWhy.empty()) {
            cConsole.SetCause(PlayerConsole::Blame::RUN, lWhy);
        }
        return cConsole.FailWithKey("DRM Sender Error %d\n", static_cast<int>(liStatus));
    }
    return PlayerConsole::CONTINUE;
}
