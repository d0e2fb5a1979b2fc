#pragma once

#include <atomic>

// A value that goes up and down, kept without a lock.
class Gauge {
public:
    void Set(double adValue) { cdValue.store(adValue, std::memory_order_relaxed); }
    double Value() const { return cdValue.load(std::memory_order_relaxed); }

private:
    std::atomic<double> cdValue{0.0};
};
