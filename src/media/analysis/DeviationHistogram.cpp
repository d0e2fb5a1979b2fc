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
void DeviationHistogram::Halve()
{
    std::vector<uint32_t> lBins(BINS, 0);
    const int64_t liLow = FloorHalf(ciLow);
    for (uint32_t i = 0; i < BINS; ++i) {
        if (cBins[i] != 0)
            lBins[size_t(FloorHalf(ciLow + int64_t(i)) - liLow)] += cBins[i];
    }
    cBins.swap(lBins);
    ciLow = liLow;
    ciMin = FloorHalf(ciMin);
    ciMax = FloorHalf(ciMax);
    cdWidthMs *= 2;
}

void DeviationHistogram::Add(double adValueMs, uint64_t aiuCount)
{
    if (aiuCount == 0 || !std::isfinite(adValueMs))
        return;
    if (cBins.empty()) {
        cBins.assign(BINS, 0);
        const int64_t liIndex = IndexOf(adValueMs);
        ciLow = liIndex - int64_t(BINS / 2);
        ciMin = ciMax = liIndex;
    }
    int64_t liIndex = IndexOf(adValueMs);
    while (std::max(ciMax, liIndex) - std::min(ciMin, liIndex) >= int64_t(BINS)) {
        Halve();
        liIndex = IndexOf(adValueMs);
    }
    const int64_t liMin = std::min(ciMin, liIndex);
    const int64_t liMax = std::max(ciMax, liIndex);
    // Move the window over the bins in use.
    int64_t liLow = ciLow;
    if (liMin < liLow)
        liLow = liMin;
    if (liMax >= liLow + int64_t(BINS))
        liLow = liMax - int64_t(BINS) + 1;
    if (liLow != ciLow) {
        std::vector<uint32_t> lBins(BINS, 0);
        for (int64_t k = ciMin; k <= ciMax; ++k)
            lBins[size_t(k - liLow)] = cBins[size_t(k - ciLow)];
        cBins.swap(lBins);
        ciLow = liLow;
    }
    ciMin = liMin;
    ciMax = liMax;
    cBins[size_t(liIndex - ciLow)] += uint32_t(aiuCount);
    ciuCount += aiuCount;
}

double DeviationHistogram::ValueAtRank(uint64_t aiuRank) const
{
    uint64_t liuSeen = 0;
    for (uint32_t i = 0; i < cBins.size(); ++i) {
        liuSeen += cBins[i];
        if (liuSeen >= aiuRank && cBins[i] != 0)
            return (double(ciLow + int64_t(i)) + 0.5) * cdWidthMs;
    }
    return 0.0;
}

void DeviationHistogram::ForEach(const std::function<void(double, uint64_t)>& aVisit) const
{
    for (uint32_t i = 0; i < cBins.size(); ++i) {
        if (cBins[i] != 0)
            aVisit((double(ciLow + int64_t(i)) + 0.5) * cdWidthMs, cBins[i]);
    }
}
