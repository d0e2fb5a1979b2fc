#pragma once

#include <atomic>
#include <cstdint>

// A count that only grows, kept without a lock: the pacing thread adds to
// it while a scrape reads it.
class Counter {
public:
    void Add(uint64_t aiuCount = 1) { ciuValue.fetch_add(aiuCount, std::memory_order_relaxed); }
    // For a count kept elsewhere (a layer's counters) and copied in.
    void Set(uint64_t aiuValue) { ciuValue.store(aiuValue, std::memory_order_relaxed); }
    uint64_t Value() const { return ciuValue.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> ciuValue{0};
};
