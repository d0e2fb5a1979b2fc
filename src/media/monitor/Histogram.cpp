#include "media/monitor/Histogram.h"

#include <algorithm>

Histogram::Histogram(std::vector<double> aBounds)
    : cBounds(std::move(aBounds)), cBuckets(new std::atomic<uint64_t>[cBounds.size() + 1])
{
    for (size_t i = 0; i <= cBounds.size(); ++i) {
        cBuckets[i].store(0, std::memory_order_relaxed);
    }
}

void Histogram::Observe(double adValue)
{
    // Buckets are "less or equal" bounds.
    const size_t liBucket = std::lower_bound(cBounds.begin(), cBounds.end(), adValue) - cBounds.begin();
    cBuckets[liBucket].fetch_add(1, std::memory_order_relaxed);
    cdSum.fetch_add(adValue, std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Take() const
{
    Snapshot lSnapshot;
    lSnapshot.mBounds = cBounds;
    uint64_t liuRunning = 0;
    for (size_t i = 0; i <= cBounds.size(); ++i) {
        liuRunning += cBuckets[i].load(std::memory_order_relaxed);
        lSnapshot.mCumulative.push_back(liuRunning);
    }
    lSnapshot.mdSum = cdSum.load(std::memory_order_relaxed);
    return lSnapshot;
}

uint64_t Histogram::Count() const
{
    return Take().mCumulative.back();
}

double Histogram::Quantile(double adFraction) const
{
    const Snapshot lSnapshot = Take();
    const uint64_t liuTotal = lSnapshot.mCumulative.back();
    if (liuTotal == 0 || cBounds.empty()) {
        return 0.0;
    }
    const double ldWanted = adFraction * double(liuTotal);
    for (size_t i = 0; i < cBounds.size(); ++i) {
        if (double(lSnapshot.mCumulative[i]) >= ldWanted) {
            return cBounds[i];
        }
    }
    return cBounds.back();
}
