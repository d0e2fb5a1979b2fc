#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

// The playout's last minutes second by second, for the status page's
// charts: units sent, failed sends and the largest grid deviation. Written
// by the pacing thread alone and without a lock; read by the HTTP threads,
// which may see the second being written half updated (a chart, not a
// count).
class PlayoutHistory {
public:
    static constexpr uint32_t SECONDS = 300;

    struct Second {
        uint64_t miuUnits = 0;
        uint64_t miuFailures = 0;
        double mdDeviationMs = 0;
    };

    void AddUnit(uint64_t aiuSecond, double adDeviationMs)
    {
        Slot& lSlot = Take(aiuSecond);
        lSlot.miuUnits.fetch_add(1, std::memory_order_relaxed);
        const double ldMagnitude = std::fabs(adDeviationMs);
        if (ldMagnitude > lSlot.mdDeviationMs.load(std::memory_order_relaxed)) {
            lSlot.mdDeviationMs.store(ldMagnitude, std::memory_order_relaxed);
        }
    }
    void AddFailures(uint64_t aiuSecond, uint64_t aiuFailures)
    {
        if (aiuFailures != 0) {
            Take(aiuSecond).miuFailures.fetch_add(aiuFailures, std::memory_order_relaxed);
        }
    }

    // The seconds up to aiuEnd, oldest first.
    std::vector<Second> Window(uint64_t aiuEnd) const
    {
        std::vector<Second> lWindow(SECONDS);
        for (uint32_t i = 0; i < SECONDS; ++i) {
            const uint64_t liuBack = SECONDS - 1 - i;
            if (liuBack > aiuEnd) {
                continue;
            }
            const uint64_t liuSecond = aiuEnd - liuBack;
            const Slot& lSlot = cSlots[liuSecond % SECONDS];
            if (lSlot.miuSecond.load(std::memory_order_acquire) != liuSecond + 1) {
                continue;
            }
            lWindow[i].miuUnits = lSlot.miuUnits.load(std::memory_order_relaxed);
            lWindow[i].miuFailures = lSlot.miuFailures.load(std::memory_order_relaxed);
            lWindow[i].mdDeviationMs = lSlot.mdDeviationMs.load(std::memory_order_relaxed);
        }
        return lWindow;
    }

private:
    struct Slot {
        std::atomic<uint64_t> miuSecond{0}; // the second + 1; 0: never used
        std::atomic<uint64_t> miuUnits{0};
        std::atomic<uint64_t> miuFailures{0};
        std::atomic<double> mdDeviationMs{0};
    };
    Slot& Take(uint64_t aiuSecond)
    {
        Slot& lSlot = cSlots[aiuSecond % SECONDS];
        if (lSlot.miuSecond.load(std::memory_order_relaxed) != aiuSecond + 1) {
            lSlot.miuUnits.store(0, std::memory_order_relaxed);
            lSlot.miuFailures.store(0, std::memory_order_relaxed);
            lSlot.mdDeviationMs.store(0, std::memory_order_relaxed);
            lSlot.miuSecond.store(aiuSecond + 1, std::memory_order_release);
        }
        return lSlot;
    }

    Slot cSlots[SECONDS];
};
