/*
 * Time comes from two chrono clocks: the tick count and elapsed microseconds from the steady
 * clock, the microseconds since 1970 from the system clock.
 */
#include "host/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

uint32_t Clock::TickCount()
{
    // The cast keeps the low 32 bits, so after 4294967295 ms, about 49.7 days, the count goes on
    // from 0.
    return static_cast<uint32_t>(MonotonicMicros() / 1000);
}

uint64_t Clock::MonotonicMicros()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t Clock::WallMicros()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

void Clock::SleepMs(uint32_t aiuMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(aiuMilliseconds));
}

std::size_t Clock::FormatLocalTime(char* apszBuffer, std::size_t aiuSize, const char* apszFormat)
{
    if (apszBuffer == nullptr || aiuSize == 0) {
        return 0;
    }
    std::time_t lNow = std::time(nullptr);
    std::tm lLocal {};
    localtime_r(&lNow, &lLocal);
    std::size_t liuLength = std::strftime(apszBuffer, aiuSize, apszFormat, &lLocal);
    // strftime leaves the buffer's contents unspecified when it answers 0, so the text is emptied
    // here.
    if (liuLength == 0) {
        apszBuffer[0] = '\0';
    }
    return liuLength;
}
