#pragma once

#include "networking/interface/DRMNetworkInterface.h"
#include "player/PlayerApplication.h"
#include "player/PlayerCommandLine.h"
#include "player/PlayerOptions.h"
#include "player/PlayoutClock.h"
#include "rtos/MonotonicClock.h"
#include "rtos/TaskWait.h"
#include "support/ManualClock.h"
#include "support/PlayoutFakes.h"
#include "support/Waiting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <getopt.h>
#include <unistd.h>

// The whole player (command line, settings, interfaces on real files and
// loopback sockets, report, service) run in the test's own process, paced
// by a clock that jumps from one grid point to the next: a run of many
// units takes the time its sends take, not 400 ms each. Before each jump
// the clock waits until every output has taken its unit off the queue, so
// no unit comes late. The receiving stack's pauses go by the playout's
// time too, the sending stacks make none; where the name-resolution daemon
// of the process runs on a ManualClock, its time follows the playout's,
// and each jump returns only once the daemon's passes that fell due are
// done, so the probe's word on a destination is the same at every run.
namespace player_run_rig {

inline constexpr uint64_t kMs = 1000;

// Stack time that moves with the playout's: a pause ends once the playout
// has come that far (or the task is stopped).
class StackClock final : public MonotonicClock {
public:
    uint64_t NowMs() override { return ciuNowMs.load(); }
    bool SleepUntilMs(uint64_t aiuDeadlineMs) override
    {
        while (ciuNowMs.load() < aiuDeadlineMs) {
            if (!TaskWait::Sleep(1)) {
                return false;
            }
        }
        return true;
    }
    void Set(uint64_t aiuNowMs) { ciuNowMs = aiuNowMs; }

private:
    std::atomic<uint64_t> ciuNowMs{0};
};

class RigClock final : public PlayoutClock {
public:
    explicit RigClock(FakeClock& aFake) : cFake(aFake) {}

    uint64_t NowMicros() override { return cFake.NowMicros(); }
    void WaitUntilMicros(uint64_t aiuMicros) override
    {
        if (mpInterfaces != nullptr) {
            for (DRMNetworkInterface* lpSender : mpInterfaces->GetSenders()) {
                static_cast<void>(WaitFor([lpSender] { return lpSender->GetSendsPending() == 0; }));
            }
        }
        cFake.WaitUntilMicros(aiuMicros);
        const uint64_t liuMs = SinceStartMs();
        mStack.Set(liuMs);
        if (mOnTime) {
            mOnTime(liuMs);
        }
        if (mpDaemonClock != nullptr) {
            mpDaemonClock->Set(miuDaemonBaseMs + liuMs);
            static_cast<void>(mpDaemonClock->WaitForSleeper());
        }
    }
    // Playout time since the start of the run.
    uint64_t SinceStartMs() const { return (cFake.NowMicros() - FakeClock::START_MICROS) / kMs; }

    PlayerInterfaces* mpInterfaces = nullptr;
    StackClock mStack;
    // Told the playout time at every jump, before the daemon's passes.
    std::function<void(uint64_t aiuMs)> mOnTime;
    ManualClock* mpDaemonClock = nullptr;
    uint64_t miuDaemonBaseMs = 0;

private:
    FakeClock& cFake;
};

// What a run printed and answered.
struct PlayerRun {
    int miStatus = -1;
    std::string mOutput;
    std::string mErrors;
};

inline std::string ReadAll(std::FILE* apFile)
{
    std::string lText;
    std::rewind(apFile);
    char lBuffer[4096];
    for (size_t liuRead; (liuRead = std::fread(lBuffer, 1, sizeof lBuffer, apFile)) > 0;) {
        lText.append(lBuffer, liuRead);
    }
    return lText;
}

// One run of the player with the arguments, in the current directory.
// Standard output and error are those of the program, collected.
struct PlayerRunRig {
    PlayerRun Run(const std::vector<std::string>& aArguments)
    {
        std::vector<std::string> lWords = {"mdiplayer"};
        lWords.insert(lWords.end(), aArguments.begin(), aArguments.end());
        std::vector<char*> lArgv;
        for (std::string& lWord : lWords) {
            lArgv.push_back(lWord.data());
        }
        lArgv.push_back(nullptr);
        PlayerOptions lOptions;
        PlayerRun lRun;
        std::fflush(stdout);
        std::fflush(stderr);
        std::FILE* lpOut = std::tmpfile();
        std::FILE* lpErr = std::tmpfile();
        const int liSavedOut = dup(STDOUT_FILENO);
        const int liSavedErr = dup(STDERR_FILENO);
        dup2(fileno(lpOut), STDOUT_FILENO);
        dup2(fileno(lpErr), STDERR_FILENO);
        // getopt's state from an earlier run in this process starts over.
        optind = 0;
        if (PlayerCommandLine::Parse(static_cast<int>(lWords.size()), lArgv.data(), &lOptions, &lRun.miStatus)) {
            PlayerApplication lApplication(lOptions, {mKeys, mClock, &mClock.mStack, &MonotonicClock::Unpaced()});
            mClock.mpInterfaces = &lApplication.GetInterfaces();
            lRun.miStatus = lApplication.Run();
            mClock.mpInterfaces = nullptr;
        }
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(liSavedOut, STDOUT_FILENO);
        dup2(liSavedErr, STDERR_FILENO);
        close(liSavedOut);
        close(liSavedErr);
        lRun.mOutput = ReadAll(lpOut);
        lRun.mErrors = ReadAll(lpErr);
        std::fclose(lpOut);
        std::fclose(lpErr);
        return lRun;
    }

    FakeClock mFake;
    RigClock mClock{mFake};
    ScriptedKeys mKeys{mFake};
};

} // namespace player_run_rig
