#include "support/Waiting.h"

#include <thread>

bool WaitFor(const std::function<bool()>& aCondition, std::chrono::milliseconds aLimit)
{
    const auto lDeadline = std::chrono::steady_clock::now() + aLimit;
    while (!aCondition()) {
        if (std::chrono::steady_clock::now() > lDeadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

long ElapsedMs(std::chrono::steady_clock::time_point aSince)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - aSince).count());
}
