#pragma once

#include "player/PlayerInterfaces.h"
#include "player/PlayerSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class PlayerReport;

// SIGHUP for a service: re-reads the settings and the recording on a
// thread of its own and, when both are usable, plays the new recording
// from the next super-frame on (the pacing thread swaps the receiving
// interface at a super-frame's end, so the grid and the frame counter go
// on). Unusable ones are refused with one line on standard error and the
// old ones stay. The destination is kept: a new one takes a restart.
class PlayerReloader {
public:
    // aConfigPath: the command line's --config, empty for the default.
    // All are views that outlive the reloader.
    PlayerReloader(const std::string& aConfigPath, const PlayerSettings& aCurrent, PlayerInterfaces& aInterfaces,
                   PlayerReport& aReport);
    ~PlayerReloader();
    PlayerReloader(const PlayerReloader&) = delete;
    PlayerReloader& operator=(const PlayerReloader&) = delete;

    // SIGHUP reloads from now on, instead of ending the run. One at a time.
    void Install();

    // Re-reads now (the SIGHUP thread's work, also for tests); answers
    // whether the new recording waits for its super-frame.
    bool Prepare();
    // Pacing thread, at the end of a super-frame: puts a prepared
    // recording in place. Answers whether it did.
    bool SwapIfPrepared();

    // Told of each reload done (true, with the new file) or refused.
    std::function<void(bool abApplied, const std::string& aFile)> mOnReload;

private:
    static void OnHangup();
    void Refuse(const std::string& aWhy);

    static std::atomic<PlayerReloader*> sinReloader;

    const std::string cConfigPath;
    PlayerInterfaces& cInterfaces;
    PlayerReport& cReport;
    std::atomic<bool> cbBusy{false};
    std::atomic<bool> cbPrepared{false};
    std::mutex cLock;
    PlayerInterfaces::Receiving cPrepared;
    std::string cPreparedFile;
    uint64_t ciuPreparedPerPass = 0;
    // The settings in force: what a refused reload keeps.
    PlayerSettings cCurrent;
};
