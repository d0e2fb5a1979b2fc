#pragma once

#include "networking/layers/ReceiveCounters.h"
#include "media/analysis/DeviationHistogram.h"
#include "media/analysis/MultiplexCheck.h"
#include "media/analysis/TistOffsets.h"
#include "media/analysis/UnitDescription.h"

#include <cstdint>
#include <string>

// What a stream of MDI units looked like: how many, how many complete
// super-frames, the DRM mode of the first, gaps in the frame counter, units
// dropped as malformed, what the receiving stack dropped below them and
// why, and the times of the units (their arrival for a live feed, their
// records' "time" items for a recording, the capture's timestamps for a
// capture) measured against the 400 ms grid of DRM transmission frames.
class UnitStatistics {
public:
    static constexpr double FRAME_PERIOD_MS = 400.0;
    // A forward jump of the frame counter up to this many frames counts its
    // missing frames as lost; a larger jump, or one backwards, is a restart
    // of the counter (a gap, but no loss).
    static constexpr uint32_t MAX_LOSS_RUN = 10000;

    // Where the units' times come from; NONE: they have none.
    enum class Timing { NONE, ARRIVAL, RECORD, CAPTURE };

    // A live feed is timed by arrival, anything else by nothing until
    // SetTiming says otherwise.
    explicit UnitStatistics(bool abLive) : cbLive(abLive), ceTiming(abLive ? Timing::ARRIVAL : Timing::NONE) {}
    void SetTiming(Timing aeTiming) { ceTiming = aeTiming; }
    Timing GetTiming() const { return ceTiming; }
    bool IsTimed() const { return ceTiming != Timing::NONE; }

    // aiuTimeMicros: the unit's time (arrival, record or capture time), used
    // when the statistics are timed and abHasTime. A unit without a time,
    // or one earlier than the unit before, starts a new grid.
    void AddUnit(const UnitDescription& aUnit, uint64_t aiuTimeMicros = 0, bool abHasTime = true);
    void AddMalformed() { ++ciuMalformed; }
    // A unit's "tist" item, when it has one, and its offset from the unit's
    // arrival where that is known (abOffset). Shown once a unit had one.
    void AddTist(bool abOffset, double adOffsetMs)
    {
        ++ciuTistUnits;
        if (abOffset) {
            cTistOffsets.Add(adOffsetMs);
        }
    }
    uint64_t TistUnits() const { return ciuTistUnits; }
    const TistOffsets& GetTistOffsets() const { return cTistOffsets; }
    // What the receiving stack dropped, as its layers counted it.
    void SetReceiveCounters(const ReceiveCounters& aCounters) { cReceived = aCounters; }
    const ReceiveCounters& GetReceiveCounters() const { return cReceived; }
    // A capture: the UDP port read, and its datagrams that were not all in
    // the capture and the IPv4 fragments, which are not taken.
    void SetCapture(uint16_t awPort, uint64_t aiuCut, uint64_t aiuFragments)
    {
        cbCapture = true;
        cwCapturePort = awPort;
        ciuCaptureCut = aiuCut;
        ciuCaptureFragments = aiuFragments;
    }

    uint64_t Units() const { return ciuUnits; }
    uint64_t SuperFrames() const { return ciuSuperFrames; }
    uint64_t DlfcGaps() const { return ciuGaps; }
    uint64_t LostUnits() const { return ciuLost; }
    uint64_t Malformed() const { return ciuMalformed; }
    // Units whose "sdci" item disagrees with their streams.
    uint64_t SdciMismatches() const { return ciuSdciMismatches; }
    bool HasMode() const { return ciuUnits > 0; }
    const UnitDescription& FirstUnit() const { return cFirst; }
    uint32_t LastDlfc() const { return ciuLastDlfc; }
    bool IsLive() const { return cbLive; }

    // Timing statistics (at least two timed units): the mean period, and
    // the deviation of each arrival from a 400 ms grid placed where it fits
    // the arrivals best (their mean offset): 99th percentile and maximum of
    // its magnitude. A counter restart starts a new grid. Kept in fixed
    // memory, whatever the number of units: the maximum exactly, the 99th
    // percentile to within 10 us while the offsets spread less than about a
    // quarter of a second (a microsecond while they spread less than 30 ms).
    double MeanPeriodMs() const;
    double DeviationP99Ms() const;
    double DeviationMaxMs() const;

    // Seconds since the first unit's arrival.
    double ElapsedSeconds(uint64_t aiuArrivalMicros) const;

    // The checks inside the multiplex, fed unit by unit by the caller; its
    // summary follows the others (lines and a "multiplex" member) once it
    // has seen a unit.
    MultiplexCheck& Multiplex() { return cMultiplex; }
    const MultiplexCheck& Multiplex() const { return cMultiplex; }

    std::string Text() const;
    std::string Json() const;

private:
    // The grid segment being timed: offsets from its first unit, less the
    // frames since (r), so that its grid's place, their mean, is known
    // only when it ends.
    struct Segment {
        // A short segment (a counter that restarts often) keeps its offsets
        // as they are: binning them would cost a pass over the histogram's
        // bins per segment. Longer ones move them into the histogram.
        static constexpr uint32_t FEW = 64;
        uint64_t miuCount = 0;
        double mdSum = 0;
        double mdMin = 0;
        double mdMax = 0;
        double mdFew[FEW] = {};
        DeviationHistogram mOffsets;
        // Empty again; the histogram keeps its memory.
        void Clear()
        {
            if (miuCount > FEW)
                mOffsets.Clear();
            miuCount = 0;
            mdSum = mdMin = mdMax = 0;
        }
    };
    void AddOffset(double adOffsetMs);
    // Folds a finished segment's deviations from its mean into aInto.
    static void Fold(const Segment& aSegment, DeviationHistogram& aInto, double* apdMax);

    bool cbLive;
    Timing ceTiming;
    uint64_t ciuUnits = 0;
    uint64_t ciuSuperFrames = 0;
    uint64_t ciuGaps = 0;
    uint64_t ciuLost = 0;
    uint64_t ciuMalformed = 0;
    uint64_t ciuSdciMismatches = 0;
    uint64_t ciuTistUnits = 0;
    TistOffsets cTistOffsets;
    ReceiveCounters cReceived;
    bool cbCapture = false;
    uint16_t cwCapturePort = 0;
    uint64_t ciuCaptureCut = 0;
    uint64_t ciuCaptureFragments = 0;
    UnitDescription cFirst;
    MultiplexCheck cMultiplex;
    uint32_t ciuLastDlfc = 0;
    // Position in the super-frame of the run so far: 0 none, 1 or 2 frames.
    int ciSuperFramePosition = 0;

    // Arrival bookkeeping: the open segment, and the deviations of those
    // closed.
    Segment cSegment;
    DeviationHistogram cDeviations;
    double cdDeviationMax = 0;
    uint64_t ciuFrame = 0;
    uint64_t ciuSegmentStartMicros = 0;
    bool cbTimedBefore = false; // a timed unit has come
    bool cbNewSegment = false;  // the next timed unit starts a grid
    uint64_t ciuFirstMicros = 0;
    uint64_t ciuLastMicros = 0;
    // Frames covered by the arrivals, summed over segments, for the mean.
    uint64_t ciuPeriodFrames = 0;
    double cdPeriodMs = 0;
};
