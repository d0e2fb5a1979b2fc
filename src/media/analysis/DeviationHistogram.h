#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Counts of values in fixed memory: BINS bins of one width, the finest
// first; when the values spread wider than the bins reach, neighbouring
// bins are merged and the width doubles. A value read back is the centre
// of its bin, within half a width of what was added.
//
// The bins are a ring: bin k lives at (k - base) modulo BINS, so a window
// that follows drifting values moves without copying, and every bin
// outside the ones in use is zero, so none is cleared when it comes into
// use. Memory is taken once, at the first Add; merging works in place.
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
    // Empty again at the finest width, keeping the memory.
    void Clear();

private:
    static_assert((BINS & (BINS - 1)) == 0, "the ring's index is a mask");
    int64_t IndexOf(double adValueMs) const;
    uint32_t& Bin(int64_t aiIndex) { return cBins[size_t(uint64_t(aiIndex - ciBase) & (BINS - 1))]; }
    uint32_t Bin(int64_t aiIndex) const { return cBins[size_t(uint64_t(aiIndex - ciBase) & (BINS - 1))]; }
    void Halve();

    std::vector<uint32_t> cBins; // taken at the first Add
    int64_t ciBase = 0;          // lattice index kept in cBins[0]
    int64_t ciMin = 0;           // lattice indexes in use
    int64_t ciMax = 0;
    double cdWidthMs = FINEST_MS;
    uint64_t ciuCount = 0;
};
