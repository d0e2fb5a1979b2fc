#pragma once

#include "player/KeySource.h"
#include "player/PlayoutClock.h"
#include "player/UnitSink.h"
#include "player/UnitSource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class Packet;

// Stand-ins for the playout's ports, for driving the loop in-process: time
// passes only when the loop waits or a fake says so, so a run of minutes
// takes microseconds and every moment is exact. Each fake may note what it
// is asked in a shared event list, in the order it happens.
using PlayoutEvents = std::vector<std::string>;

class FakeClock final : public PlayoutClock {
public:
    static constexpr uint64_t START_MICROS = 1000000000;

    explicit FakeClock(PlayoutEvents* apEvents = nullptr) : cpEvents(apEvents) {}

    uint64_t NowMicros() override { return ciuNow; }
    // Jumps to the moment (noted as "wait <ms since the start>").
    void WaitUntilMicros(uint64_t aiuMicros) override;
    void Advance(uint64_t aiuMicros) { ciuNow += aiuMicros; }
    // Milliseconds since the start, as the events show them.
    double SinceStartMs(uint64_t aiuMicros) const { return double(aiuMicros - START_MICROS) / 1000.0; }

private:
    PlayoutEvents* cpEvents;
    uint64_t ciuNow = START_MICROS;
};

// Keys typed at chosen moments of the clock. Reading a key not yet typed
// waits for it (the clock jumps there); with none left the input has ended.
class ScriptedKeys final : public KeySource {
public:
    explicit ScriptedKeys(FakeClock& aClock) : cClock(aClock) {}

    // Typed at aiuAtMicros (START_MICROS: before the run).
    void Type(int aiKey, uint64_t aiuAtMicros = FakeClock::START_MICROS);

    bool KeyHit() override;
    int GetKey() override;

    // Reads that found no key typed yet: waits for a key.
    uint32_t Waits() const { return ciuWaits; }

private:
    struct Key {
        int miKey;
        uint64_t miuAt;
    };
    FakeClock& cClock;
    std::deque<Key> cKeys;
    uint32_t ciuWaits = 0;
};

// Units, time-outs and failures handed out one per receive, the way the
// receiving interface hands them out: the unit becomes a view of a copy that
// stays valid until the next receive (noted as "receive"). A time-out moves
// the clock on by the receive time-out. Past the end of the script it
// starts again, like a recording played in a loop; an empty script times
// out for ever.
class ScriptedSource final : public UnitSource {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint64_t TIME_OUT_MICROS = 6000000;
    // A loop that never ends fails its test here instead of hanging it.
    static constexpr uint32_t MAX_RECEIVES = 100000;

    explicit ScriptedSource(FakeClock& aClock, PlayoutEvents* apEvents = nullptr);
    ~ScriptedSource() override;

    void AddUnit(const Bytes& aUnit);
    void AddUnits(const std::vector<Bytes>& aUnits);
    void AddTimeOut();
    void AddFailure(int32_t aiStatus);
    // A unit that claims every item before it is parsed, with a robustness
    // record that lies outside its data: what a unit damaged after its
    // parse would look like.
    void AddUnitWithoutRobustnessMode(const Bytes& aUnit);

    Outcome ReceiveMDI(MDIUnit* apUnit) override;
    // A time-out step is one receive of TIME_OUT_MICROS however it is cut:
    // each part moves the clock on by its wait, the last by what is left.
    Outcome ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast) override;
    int32_t GetReceiveStatus() override;

    uint32_t Receives() const { return ciuReceives; }

private:
    struct Step {
        enum Kind { UNIT, TIME_OUT_STEP, FAILURE, BROKEN_UNIT } mKind;
        Bytes mBytes;
        int32_t miStatus = 0;
    };
    FakeClock& cClock;
    PlayoutEvents* cpEvents;
    std::vector<Step> cScript;
    size_t ciuNext = 0;
    uint32_t ciuReceives = 0;
    int32_t ciStatus = 0;
    std::unique_ptr<Packet> cHeld;
    // Of the time-out step in progress.
    uint64_t ciuTimeOutLeft = 0;
};

// Records every unit it is given, with the moment (noted as "send <dlfc>"),
// and answers the send status the test chose.
class RecordingSink final : public UnitSink {
public:
    struct Sent {
        uint32_t miuDlfc = 0;
        uint8_t mIdentity = 0;
        uint8_t mFirstStreamByte = 0;
        uint64_t miuAtMicros = 0;
    };

    explicit RecordingSink(FakeClock& aClock, PlayoutEvents* apEvents = nullptr)
        : cClock(aClock), cpEvents(apEvents)
    {
    }

    // The status read after send number aiuSend (1 is the first).
    void SetStatusAfter(uint32_t aiuSend, int32_t aiStatus);
    // What the sink tells of its datagrams, and why a send failed.
    void SetFigures(const SendFigures& aFigures) { cFigures = aFigures; }
    void SetFailure(const std::string& aWhy) { cFailure = aWhy; }
    SendFigures GetSendFigures() const override { return cFigures; }
    std::string GetSendFailure(int32_t) override { return cFailure; }

    bool Send(MDIUnit* apUnit) override;
    int32_t GetSendStatus() override;
    // What went out; 0 once stopped and deleted, as the interfaces are gone.
    uint64_t GetSentCount() const override { return ciuStopped == 0 ? cSent.size() : 0; }
    void StopAndDelete() override { ++ciuStopped; }

    std::vector<Sent> cSent;
    uint32_t ciuStopped = 0;

private:
    FakeClock& cClock;
    PlayoutEvents* cpEvents;
    uint32_t ciuStatusAfter = 0;
    int32_t ciStatus = 0;
    int32_t ciPending = 0;
    SendFigures cFigures;
    std::string cFailure;
};
