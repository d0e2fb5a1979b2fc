#include "media/analysis/DeviationHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t FloorHalf(int64_t aiIndex)
{
    return aiIndex >= 0 ? aiIndex / 2 : -((-aiIndex + 1) / 2);
}

} // namespace

int64_t DeviationHistogram::IndexOf(double adValueMs) const
{
    return static_cast<int64_t>(std::floor(adValueMs / cdWidthMs));
}

// Bin k covers [k w, (k + 1) w): two neighbours make bin k / 2 of width 2 w.
// Laid out from ciMin first, bin ciMin + i goes to i' <= i, a place already
// read, so the merge needs no second array.
void DeviationHistogram::Halve()
{
    const uint32_t liuShift = uint32_t(uint64_t(ciMin - ciBase) & (BINS - 1));
    if (liuShift != 0)
        std::rotate(cBins.begin(), cBins.begin() + liuShift, cBins.end());
    const int64_t liLow = FloorHalf(ciMin);
    const uint32_t liuUsed = uint32_t(ciMax - ciMin + 1);
    for (uint32_t i = 0; i < liuUsed; ++i) {
        const uint32_t liuCount = cBins[i];
        if (liuCount == 0)
            continue;
        cBins[i] = 0;
        cBins[size_t(FloorHalf(ciMin + int64_t(i)) - liLow)] += liuCount;
    }
    ciBase = liLow;
    ciMin = liLow;
    ciMax = FloorHalf(ciMax);
    cdWidthMs *= 2;
}

void DeviationHistogram::Add(double adValueMs, uint64_t aiuCount)
{
    if (aiuCount == 0 || !std::isfinite(adValueMs))
        return;
    if (cBins.empty())
        cBins.assign(BINS, 0);
    int64_t liIndex = IndexOf(adValueMs);
    if (ciuCount == 0) {
        ciBase = ciMin = ciMax = liIndex;
    }
    while (std::max(ciMax, liIndex) - std::min(ciMin, liIndex) >= int64_t(BINS)) {
        Halve();
        liIndex = IndexOf(adValueMs);
    }
    ciMin = std::min(ciMin, liIndex);
    ciMax = std::max(ciMax, liIndex);
    Bin(liIndex) += uint32_t(aiuCount);
    ciuCount += aiuCount;
}

void DeviationHistogram::Clear()
{
    if (ciuCount != 0) {
        for (int64_t k = ciMin; k <= ciMax; ++k)
            Bin(k) = 0;
    }
    ciBase = ciMin = ciMax = 0;
    cdWidthMs = FINEST_MS;
    ciuCount = 0;
}

double DeviationHistogram::ValueAtRank(uint64_t aiuRank) const
{
    if (ciuCount == 0)
        return 0.0;
    uint64_t liuSeen = 0;
    for (int64_t k = ciMin; k <= ciMax; ++k) {
        const uint32_t liuCount = Bin(k);
        liuSeen += liuCount;
        if (liuSeen >= aiuRank && liuCount != 0)
            return (double(k) + 0.5) * cdWidthMs;
    }
    return 0.0;
}

void DeviationHistogram::ForEach(const std::function<void(double, uint64_t)>& aVisit) const
{
    if (ciuCount == 0)
        return;
    for (int64_t k = ciMin; k <= ciMax; ++k) {
        const uint32_t liuCount = Bin(k);
        if (liuCount != 0)
            aVisit((double(k) + 0.5) * cdWidthMs, liuCount);
    }
}
