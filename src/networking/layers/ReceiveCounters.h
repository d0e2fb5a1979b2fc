#pragma once

#include <algorithm>
#include <cstdint>

// What a receiving stack dropped, and why. Each layer counts what it drops
// itself; whoever owns the stack adds the layers' counts up.
struct ReceiveCounters {
    uint64_t miuNotDcp = 0;       // datagrams or records that are neither AF nor PF
    uint64_t miuBadHeaderCrc = 0; // PFT headers failing their CRC
    uint64_t miuBadHeader = 0;    // PFT headers cut short, or with fields no sender writes
    uint64_t miuDuplicates = 0;   // fragments that had come before
    uint64_t miuFecFailed = 0;    // packets the Reed-Solomon code could not rebuild
    uint64_t miuGivenUp = 0;      // packets whose missing fragments never came
    uint64_t miuBadAfCrc = 0;     // AF packets failing their CRC
    uint64_t miuBadAf = 0;        // AF packets that do not parse for another reason
    uint64_t miuAfLate = 0;       // AF packets behind the sequence: repeated, or later than their turn
    uint64_t miuAfMissing = 0;    // AF sequence numbers given up because they never came
    uint64_t miuFecRecovered = 0; // packets the Reed-Solomon code rebuilt or corrected (not a drop)
    // What the PFT fragments taken carried (not drops): how many, how many
    // with the RS fields, and the range of RSk and RSz among those.
    uint64_t miuFragments = 0;
    uint64_t miuFecFragments = 0;
    uint8_t mcRSkMin = 0;
    uint8_t mcRSkMax = 0;
    uint8_t mcRSzMin = 0;
    uint8_t mcRSzMax = 0;

    void NoteFragment(bool abFec, uint8_t acRSk, uint8_t acRSz)
    {
        ++miuFragments;
        if (!abFec) {
            return;
        }
        if (miuFecFragments == 0) {
            mcRSkMin = mcRSkMax = acRSk;
            mcRSzMin = mcRSzMax = acRSz;
        } else {
            mcRSkMin = std::min(mcRSkMin, acRSk);
            mcRSkMax = std::max(mcRSkMax, acRSk);
            mcRSzMin = std::min(mcRSzMin, acRSz);
            mcRSzMax = std::max(mcRSzMax, acRSz);
        }
        ++miuFecFragments;
    }

    ReceiveCounters& operator+=(const ReceiveCounters& aOther)
    {
        miuNotDcp += aOther.miuNotDcp;
        miuBadHeaderCrc += aOther.miuBadHeaderCrc;
        miuBadHeader += aOther.miuBadHeader;
        miuDuplicates += aOther.miuDuplicates;
        miuFecFailed += aOther.miuFecFailed;
        miuGivenUp += aOther.miuGivenUp;
        miuBadAfCrc += aOther.miuBadAfCrc;
        miuBadAf += aOther.miuBadAf;
        miuAfLate += aOther.miuAfLate;
        miuAfMissing += aOther.miuAfMissing;
        miuFecRecovered += aOther.miuFecRecovered;
        miuFragments += aOther.miuFragments;
        if (aOther.miuFecFragments != 0) {
            if (miuFecFragments == 0) {
                mcRSkMin = aOther.mcRSkMin;
                mcRSkMax = aOther.mcRSkMax;
                mcRSzMin = aOther.mcRSzMin;
                mcRSzMax = aOther.mcRSzMax;
            } else {
                mcRSkMin = std::min(mcRSkMin, aOther.mcRSkMin);
                mcRSkMax = std::max(mcRSkMax, aOther.mcRSkMax);
                mcRSzMin = std::min(mcRSzMin, aOther.mcRSzMin);
                mcRSzMax = std::max(mcRSzMax, aOther.mcRSzMax);
            }
            miuFecFragments += aOther.miuFecFragments;
        }
        return *this;
    }
};
