#include "host/Clock.h"

#include <chrono>
#include <thread>

uint32_t Clock::TickCount()
{
    return static_cast<uint32_t>(MonotonicMicros() / 1000);
}

uint64_t Clock::MonotonicMicros()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void Clock::SleepMs(uint32_t aiuMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(aiuMilliseconds));
}
