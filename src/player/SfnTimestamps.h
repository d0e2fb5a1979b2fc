#pragma once

#include <cstdint>
#include <memory>

class MDIUnit;

// --tist-delay: every unit goes out with a "tist" item naming the time its
// grid point comes (when it leaves the player, up to the send jitter) plus
// the delay, so that the transmitters of a single-frequency network emit it
// at the same instant. The value is made once per grid point, before the
// unit goes to the outputs, so every output carries the same one. A unit
// with a "tist" item has its value replaced where it lies; one without gets
// the item added after its others.
class SfnTimestamps {
public:
    static constexpr uint32_t MAX_DELAY_MS = 60000;
    // Microseconds since 1970, UTC.
    using WallClock = uint64_t (*)();

    SfnTimestamps(uint32_t aiuDelayMs, WallClock apfWall);
    ~SfnTimestamps();
    SfnTimestamps(const SfnTimestamps&) = delete;
    SfnTimestamps& operator=(const SfnTimestamps&) = delete;

    // aiuGridMicros: the unit's grid point on the playout clock, which reads
    // aiuNowMicros now. Answers the unit to send: aUnit itself, or a copy
    // of it with the item added, valid until the next call. Null when the
    // unit could not be stamped (a copy that does not fit): it goes out as
    // it is then.
    MDIUnit* Stamp(MDIUnit& aUnit, uint64_t aiuGridMicros, uint64_t aiuNowMicros);

    // The value the last stamp wrote, in milliseconds since 1970.
    uint64_t LastMillis() const { return ciuLastMillis; }

private:
    // How far a reading of the clocks' offset may stray before it counts.
    static constexpr int64_t kOffsetToleranceMicros = 2000;

    uint32_t ciuDelayMs;
    WallClock cpfWall;
    std::unique_ptr<MDIUnit> cpCopy;
    uint64_t ciuLastMillis = 0;
    // Wall clock minus playout clock, in microseconds.
    int64_t ciOffsetMicros = 0;
    bool cbHaveOffset = false;
};
