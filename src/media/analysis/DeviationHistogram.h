#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Counts of values in fixed memory: BINS bins of one width, the finest
// first; when the values spread wider than the bins reach, neighbouring
// bins are merged and the width doubles. A value read back is the centre
// of its bin, within half a width of what was added.
class DeviationHistogram {
public:
    static constexpr uint32_t BINS = 32768;
    static constexpr double FINEST_MS = 0.001;

    void Add(double adValueMs, uint64_t aiuCount = 1);
    uint64_t Count() const { return ciuCount; }
    double WidthMs() const { return cdWidthMs; }
    // The value of 1-based rank aiuRank in ascending order; 0 when empty.
    double ValueAtRank(uint64_t aiuRank) const;
    // Every bin that holds something: its centre and its count, ascending.
    void ForEach(const std::function<void(double, uint64_t)>& aVisit) const;

private:
    int64_t IndexOf(double adValueMs) const;
    void Halve();

    std::vector<uint32_t> cBins; // taken at the first Add
    int64_t ciLow = 0;           // lattice index of cBins[0]
    int64_t ciMin = 0;           // lattice indexes in use
    int64_t ciMax = 0;
    double cdWidthMs = FINEST_MS;
    uint64_t ciuCount = 0;
};
