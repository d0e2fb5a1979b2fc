#pragma once

#include "player/LiveFeed.h"
#include "player/PlayoutObserver.h"
#include "player/UnitSource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class MDIUnit;
class Packet;
class PlayerConsole;
class PlayerReport;
class PlayoutClock;

// The playout's input when a live feed is played with the recording as its
// fallback. Live units go out in the order they came, each at least the
// jitter buffer's frames after its arrival. When no live unit has come for
// the fallback time (or for a super-frame more, none that the super-frames
// could take), the recording fills the next grid point, at the
// position of the super-frame the live feed left open; once the live feed
// has been steady for the return time, it takes over again when the
// recording has closed a super-frame, with a unit that opens one. A grid
// point whose live unit is late stays empty (TakeEmptyPeriods) and the
// units behind it keep their order: no unit goes out twice and the loop's
// frame counter runs on. Every switch is printed on one line with its
// reason, and counted in the report.
//
// Also the playout's observer, to learn the grid and the super-frame
// boundaries; it tells the next observer everything it is told.
class FallbackSwitch final : public UnitSource, public PlayoutObserver {
public:
    struct Settings {
        uint32_t miuBufferFrames = 1;
        uint64_t miuFallbackAfterMicros = 1200000;
        uint64_t miuReturnAfterMicros = 10000000;
    };
    enum class Input { LIVE, RECORDING };

    // A grid point's live unit is given up this long before it is due: the
    // recording's unit is then read and ready in time.
    static constexpr uint64_t DECISION_LEAD_MICROS = 10000;
    // Live units kept beyond the jitter buffer while the recording plays:
    // enough to find one that opens a super-frame.
    static constexpr uint32_t KEPT_FRAMES = 8;
    // A whole wait, as the recording's receive has it.
    static constexpr uint32_t RECEIVE_WAIT_MS = 6000;
    static constexpr uint64_t SUPER_FRAME_MICROS = 1200000;

    // All are views that outlive the switch.
    FallbackSwitch(LiveFeed& aLive, UnitSource& aRecording, PlayoutClock& aClock, PlayerConsole& aConsole,
                   PlayerReport& aReport, const Settings& aSettings);
    ~FallbackSwitch() override;
    FallbackSwitch(const FallbackSwitch&) = delete;
    FallbackSwitch& operator=(const FallbackSwitch&) = delete;

    // Told after the switch; a view, or null.
    void SetNextObserver(PlayoutObserver* apNext) { cpNext = apNext; }

    Outcome ReceiveMDI(MDIUnit* apUnit) override;
    Outcome ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast) override;
    int32_t GetReceiveStatus() override;
    std::string GetReceiveFailure() override;
    uint32_t TakeEmptyPeriods() override;

    void OnPass(uint64_t aiuNowMicros) override;
    void OnSent(uint64_t aiuDueMicros, uint64_t aiuSentMicros) override;
    void OnSuperFrameEnd() override;

    Input Playing() const { return ceInput; }

private:
    // What a switch names when the two inputs differ.
    struct Mode {
        bool mbKnown = false;
        uint8_t mRobustness = 0;
        uint8_t mFac0 = 0;
    };
    struct LiveUnit {
        std::unique_ptr<Packet> mpBytes;
        uint64_t miuAt = 0;
        uint8_t miuPosition = 0;
        uint32_t miuDlfc = 0;
        Mode mMode;
    };

    // Files every unit that has arrived by now.
    void Collect();
    void Accept(LiveFeed::Arrival aArrival);
    // Live input: hands the next live unit if one may go; answers whether
    // it did. *apiuWake: when to look again.
    bool HandLive(MDIUnit* apUnit, uint64_t aiuNow, uint64_t* apiuWake);
    // Recording input: the live feed takes over at this point.
    bool ReturnDue(uint64_t aiuNow);
    Outcome FromRecording(MDIUnit* apUnit, uint64_t aiuEnd, bool abLast);
    void Give(MDIUnit* apUnit, LiveUnit& aUnit);
    void SwitchToRecording(const std::string& aReason);
    // aiuAt when abAny, and never before the start.
    uint64_t Since(bool abAny, uint64_t aiuAt) const;
    // Switches to the recording when the live feed has failed by
    // aiuMoment; answers whether it did.
    bool FallBackAt(uint64_t aiuMoment);
    // When FallBackAt would next answer true if nothing more came.
    uint64_t NextFallbackCheck() const;

    static Mode ModeOf(const MDIUnit& aUnit);
    static bool SameMode(const Mode& aA, const Mode& aB);
    static std::string ModeText(const Mode& aMode);
    // "; the live feed is in ..., the recording in ..." when both are
    // known and differ.
    std::string ModeDifference() const;
    void PrintLine(const std::string& aLine);

    LiveFeed& cLive;
    UnitSource& cRecording;
    PlayoutClock& cClock;
    PlayerConsole& cConsole;
    PlayerReport& cReport;
    const Settings cSettings;
    PlayoutObserver* cpNext = nullptr;

    Input ceInput = Input::LIVE;
    std::deque<LiveUnit> cBuffer;
    std::unique_ptr<Packet> cpHeld;
    uint64_t ciuStart = 0;
    bool cbAnyArrival = false;
    uint64_t ciuLastArrival = 0;
    uint64_t ciuSteadySince = 0;
    uint32_t ciuLastDlfc = 0;
    // The last unit that could open a super-frame, and the arrival of the
    // last live unit that went out.
    bool cbAnyOpening = false;
    uint64_t ciuLastOpening = 0;
    bool cbSentLive = false;
    uint64_t ciuLastSentArrival = 0;
    // The unit the loop was handed last is live, and when it arrived.
    bool cbGaveLive = false;
    uint64_t ciuGivenArrival = 0;
    // The grid point the next unit is due at, once one has been sent.
    bool cbGridKnown = false;
    uint64_t ciuSlot = 0;
    // The last unit sent closed a super-frame (or none was sent).
    bool cbAtBoundary = true;
    uint32_t ciuEmptyPeriods = 0;
    Mode cLiveMode;
    Mode cRecordingMode;
    // The switch to the recording, printed with the recording's first unit.
    std::string cPendingLine;
};
