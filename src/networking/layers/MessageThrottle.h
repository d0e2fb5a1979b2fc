#pragma once

#include <cstdint>

// Console messages that outside input can trigger at any rate (a flood of
// junk datagrams) are printed at most once a second each, so the console
// and the cost of writing it stay bounded.
class MessageThrottle {
public:
    static constexpr uint64_t INTERVAL_MICROS = 1000000;

    // True when the message may be printed now.
    bool Allow();

private:
    uint64_t ciuLastMicros = 0;
    bool cbPrinted = false;
};
