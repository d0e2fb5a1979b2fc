#include "media/analysis/TistOffsets.h"

#include <algorithm>

void TistOffsets::Add(double adOffsetMs)
{
    if (ciuCount == 0) {
        cdMin = cdMax = adOffsetMs;
    } else {
        cdMin = std::min(cdMin, adOffsetMs);
        cdMax = std::max(cdMax, adOffsetMs);
    }
    ++ciuCount;
    cOffsets.Add(adOffsetMs);
}

double TistOffsets::MedianMs() const
{
    if (ciuCount == 0) {
        return 0;
    }
    // The lower median; the bin centre held within the exact extremes.
    const double ldMedian = cOffsets.ValueAtRank((ciuCount + 1) / 2);
    return std::clamp(ldMedian, cdMin, cdMax);
}
