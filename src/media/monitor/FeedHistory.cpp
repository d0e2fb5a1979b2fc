#include "media/monitor/FeedHistory.h"

#include <algorithm>
#include <cmath>

FeedHistory::Second& FeedHistory::Slot(uint64_t aiuSecond)
{
    if (!cbStarted) {
        cbStarted = true;
        ciuNewest = aiuSecond;
        return cSeconds[aiuSecond % SECONDS];
    }
    if (aiuSecond > ciuNewest) {
        // The seconds skipped are empty, also those of a whole lap.
        const uint64_t liuClear = std::min<uint64_t>(aiuSecond - ciuNewest, SECONDS);
        for (uint64_t i = 1; i <= liuClear; ++i) {
            cSeconds[(ciuNewest + i) % SECONDS] = Second{};
        }
        ciuNewest = aiuSecond;
    } else if (ciuNewest - aiuSecond >= SECONDS) {
        aiuSecond = ciuNewest;
    }
    return cSeconds[aiuSecond % SECONDS];
}

void FeedHistory::AddUnit(uint64_t aiuSecond, double adDeviationMs)
{
    Second& lSecond = Slot(aiuSecond);
    ++lSecond.miuUnits;
    lSecond.mdDeviationMs = std::max(lSecond.mdDeviationMs, std::fabs(adDeviationMs));
}

void FeedHistory::AddLosses(uint64_t aiuSecond, uint64_t aiuLosses)
{
    if (aiuLosses != 0) {
        Slot(aiuSecond).miuLosses += aiuLosses;
    }
}

void FeedHistory::AddCrcFailures(uint64_t aiuSecond, uint64_t aiuFailures)
{
    if (aiuFailures != 0) {
        Slot(aiuSecond).miuCrcFailures += aiuFailures;
    }
}

std::vector<FeedHistory::Second> FeedHistory::Window(uint64_t aiuEnd, uint32_t aiuCount) const
{
    std::vector<Second> lWindow(aiuCount);
    for (uint32_t i = 0; i < aiuCount; ++i) {
        const uint64_t liuBack = aiuCount - 1 - i;
        if (!cbStarted || liuBack > aiuEnd) {
            continue;
        }
        const uint64_t liuSecond = aiuEnd - liuBack;
        // Only seconds the ring still holds: not newer than the newest, not
        // a lap or more behind it.
        if (liuSecond > ciuNewest || ciuNewest - liuSecond >= SECONDS) {
            continue;
        }
        lWindow[i] = cSeconds[liuSecond % SECONDS];
    }
    return lWindow;
}

FeedHistory::Second FeedHistory::Sum(uint64_t aiuEnd, uint32_t aiuCount) const
{
    Second lSum;
    for (const Second& lSecond : Window(aiuEnd, aiuCount)) {
        lSum.miuUnits += lSecond.miuUnits;
        lSum.miuLosses += lSecond.miuLosses;
        lSum.miuCrcFailures += lSecond.miuCrcFailures;
        lSum.mdDeviationMs = std::max(lSum.mdDeviationMs, lSecond.mdDeviationMs);
    }
    return lSum;
}
