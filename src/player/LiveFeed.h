#pragma once

#include <cstdint>
#include <memory>

class Packet;

// Where a live feed's MDI units come from, each with the moment it arrived
// on the playout's clock: in the program a receiving DCP interface
// (LiveInput), in the tests a script on a fake clock.
class LiveFeed {
public:
    struct Arrival {
        // The TAG packet's bytes, owned; not yet parsed.
        std::unique_ptr<Packet> mpUnit;
        uint64_t miuAtMicros = 0;
    };

    virtual ~LiveFeed() = default;

    // The oldest unit not taken yet, waiting for one until the clock reads
    // aiuUntilMicros (not at all when that has passed). False when none had
    // come by then.
    virtual bool Take(Arrival* apArrival, uint64_t aiuUntilMicros) = 0;
};
