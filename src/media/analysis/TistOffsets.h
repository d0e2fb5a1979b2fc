#pragma once

#include "media/analysis/DeviationHistogram.h"

#include <cstdint>

// The offsets of units' "tist" times from their arrivals (how far ahead of
// its arrival each unit is stamped to leave the transmitter): how many,
// the least, the median and the greatest. Fixed memory, whatever the
// number of units: the extremes exactly, the median to within the
// histogram's bin width (a microsecond while the offsets spread less than
// about 30 ms).
class TistOffsets {
public:
    void Add(double adOffsetMs);
    uint64_t Count() const { return ciuCount; }
    double MinMs() const { return cdMin; }
    double MaxMs() const { return cdMax; }
    // 0 when there is none.
    double MedianMs() const;

private:
    DeviationHistogram cOffsets;
    uint64_t ciuCount = 0;
    double cdMin = 0;
    double cdMax = 0;
};
