#pragma once

#include <chrono>
#include <functional>

// Polls every millisecond until the condition holds or aLimit has passed;
// answers the condition.
bool WaitFor(const std::function<bool()>& aCondition,
             std::chrono::milliseconds aLimit = std::chrono::milliseconds(5000));

// Whole milliseconds since a point of the steady clock.
long ElapsedMs(std::chrono::steady_clock::time_point aSince);
