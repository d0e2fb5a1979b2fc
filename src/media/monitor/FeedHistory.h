#pragma once

#include <cstdint>
#include <vector>

// What a feed did second by second over the last minutes, for the status
// page's charts and the alarms' windows: units, losses, CRC failures and
// the largest grid deviation of each second. Seconds on the caller's clock;
// a second that goes back (a new segment of a capture) is added to the
// newest one.
class FeedHistory {
public:
    static constexpr uint32_t SECONDS = 600;

    struct Second {
        uint64_t miuUnits = 0;
        uint64_t miuLosses = 0;
        uint64_t miuCrcFailures = 0;
        double mdDeviationMs = 0; // largest magnitude; 0 with no timed unit
    };

    void AddUnit(uint64_t aiuSecond, double adDeviationMs);
    void AddLosses(uint64_t aiuSecond, uint64_t aiuLosses);
    void AddCrcFailures(uint64_t aiuSecond, uint64_t aiuFailures);

    // The seconds aiuEnd - aiuCount + 1 to aiuEnd, oldest first (those
    // before the history began or longer ago than it keeps are empty).
    std::vector<Second> Window(uint64_t aiuEnd, uint32_t aiuCount) const;
    // Sums over the same window.
    Second Sum(uint64_t aiuEnd, uint32_t aiuCount) const;
    // The newest second anything was added to.
    uint64_t Newest() const { return ciuNewest; }

private:
    Second& Slot(uint64_t aiuSecond);

    Second cSeconds[SECONDS];
    bool cbStarted = false;
    uint64_t ciuNewest = 0;
};
