#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Observations counted into buckets of fixed upper bounds, with their count
// and sum, kept without a lock so that the pacing thread can observe while a
// scrape reads. A scrape may see an observation in the count before the sum:
// the figures of one scrape agree to within the observation in flight.
class Histogram {
public:
    // aBounds: the buckets' upper bounds, rising; +Inf is added.
    explicit Histogram(std::vector<double> aBounds);

    void Observe(double adValue);

    struct Snapshot {
        std::vector<double> mBounds;
        // Cumulative, one per bound, then the +Inf bucket (the count).
        std::vector<uint64_t> mCumulative;
        double mdSum = 0;
    };
    Snapshot Take() const;
    // The smallest bucket bound below which the fraction of observations
    // lies (0.99: the 99th percentile to a bucket's precision); 0 with no
    // observation, the last bound when it lies beyond.
    double Quantile(double adFraction) const;
    uint64_t Count() const;

private:
    const std::vector<double> cBounds;
    std::unique_ptr<std::atomic<uint64_t>[]> cBuckets; // not cumulative, last: above every bound
    std::atomic<double> cdSum{0.0};
};
