#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "player/UnitSink.h"

class PlayerConsole;
class PlayerOutputs;
class PlayoutClock;
struct PlayerOptions;

// What a run did, told as it goes and once at its end: status lines every
// so often, and a summary (file, destination, units sent, passes, elapsed
// time, how it ended) as one line and, when asked, as JSON. Given no
// option, the player prints neither, but the figures are kept all the same.
//
// The main thread keeps the figures; the thread that ends the program on a
// signal (PlayerSignalEnding) may read them and finish the report at any
// moment, so they are atomic and the rest is under a lock.
class PlayerReport {
public:
    enum class Ending { NONE, PASSES, DURATION, QUIT, SIGNAL, RECORDED, FAILURE };

    // All are views that outlive the report. Elapsed time and the status
    // rhythm follow aClock.
    PlayerReport(const PlayerOptions& aOptions, PlayerConsole& aConsole, PlayoutClock& aClock);
    PlayerReport(const PlayerReport&) = delete;
    PlayerReport& operator=(const PlayerReport&) = delete;

    bool IsEnabled() const { return cbEnabled; }

    // The recording as it is opened, and the destination.
    void SetFile(const std::string& aFile);
    void SetDestination(const std::string& aAddress, int32_t aiPort);
    // Every output's figures, a view; shown when the command line listed
    // outputs.
    void SetOutputs(const PlayerOutputs* apOutputs) { cpOutputs = apOutputs; }
    // MDI units that one pass of the recording yields; 0 when unknown
    // (then no pass is ever complete).
    void SetUnitsPerPass(uint64_t aiuUnits) { ciuUnitsPerPass = aiuUnits; }

    // The playout begins: elapsed time counts from here.
    void StartPlayout();
    uint64_t ElapsedMicros() const;

    // A unit was taken from the recording (sent or skipped).
    void CountRead() { ++ciuRead; }
    uint64_t UnitsRead() const { return ciuRead.load(); }
    uint64_t Passes() const;
    // Units that really went out are those the sink counts; it is a view,
    // detached before it is deleted.
    void AttachSender(const UnitSink* apSender);
    void DetachSender();
    uint64_t UnitsSent();

    // A send more than a millisecond after its grid point.
    void CountLate() { ++ciuLate; }
    uint64_t LateUnits() const { return ciuLate.load(); }

    // With a live feed and the recording as its fallback: which one plays,
    // and the switches between them so far.
    void SetLiveInput() { cbLive = true; }
    void CountSwitch(bool abToLive, const std::string& aReason);
    bool IsLive() const { return cbLive.load(); }
    bool PlayingLive() const { return cbPlayingLive.load(); }
    std::string LastSwitchReason()
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        return cLastSwitchReason;
    }
    uint64_t SwitchesToLive() const { return ciuToLive.load(); }
    uint64_t SwitchesToRecording() const { return ciuToRecording.load(); }

    // Prints a status line when one is due.
    void PrintStatusIfDue();
    // Status lines are asked for, and the clock reading the next is due at.
    bool HasStatusLines() const;
    uint64_t NextStatusMicros() const { return ciuNextStatus; }

    // How the run ends, set before any key wait of the ending.
    void SetEnding(Ending aeEnding);

    // Prints the summary and writes the JSON file, once, whoever comes
    // first. Answers the exit status: aiStatus, or 1 when the JSON file
    // could not be written after a run that went well.
    int Finish(int aiStatus);
    // The JSON file named is one the run must not replace (its own
    // recording or settings): Finish leaves it alone.
    void KeepJsonFileUnwritten() { cbJsonRefused = true; }
    // The same on a signal: an ending not yet known becomes the signal's
    // (or the failure's, when a key wait was cut short).
    int FinishBySignal(int aiSignal, int aiStatus);

    // The status line and the summary line, without their line end.
    std::string StatusLine();
    std::string SummaryLine();
    std::string Json(int aiStatus);

    // "answering", "untested", "missed K of N", "failed", "not probed".
    std::string ProbeState();
    std::string GetFile()
    {
        std::lock_guard<std::mutex> lGuard(cLock);
        return cFile;
    }

private:
    std::string HowItEnded();
    std::string OutputsText() const;
    // ", playing live, N switches (...)" with a live feed; else empty.
    std::string LiveText() const;
    // What the sender tells of its datagrams; the summary's words for them
    // and the late units.
    UnitSink::SendFigures SendFigures();
    std::string Figures();
    int FinishHeld(int aiStatus);

    const PlayerOptions& cOptions;
    PlayerConsole& cConsole;
    PlayoutClock& cClock;
    const bool cbEnabled;
    std::atomic<uint64_t> ciuUnitsPerPass{0};
    std::atomic<uint64_t> ciuRead{0};
    std::atomic<uint64_t> ciuLate{0};
    std::atomic<bool> cbLive{false};
    std::atomic<bool> cbPlayingLive{true};
    std::atomic<uint64_t> ciuToLive{0};
    std::atomic<uint64_t> ciuToRecording{0};
    std::string cLastSwitchReason; // under cLock
    std::atomic<bool> cbPlayoutStarted{false};
    std::atomic<bool> cbJsonRefused{false};
    std::atomic<uint64_t> ciuPlayoutStart{0};
    uint64_t ciuNextStatus = 0;

    std::mutex cFinishLock;
    std::mutex cLock;
    std::string cFile;
    std::string cAddress;
    std::string cDestination;
    std::string cStarted;
    const UnitSink* cpSender = nullptr;
    const PlayerOutputs* cpOutputs = nullptr;
    uint64_t ciuSent = 0; // the count once the sender is gone
    UnitSink::SendFigures cSentFigures; // the same for the figures
    Ending ceEnding = Ending::NONE;
    int ciSignal = 0;
    bool cbFinished = false;
    int ciFinalStatus = 0;
};
