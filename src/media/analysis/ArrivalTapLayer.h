#pragma once

#include "networking/layers/Layer.h"

#include <cstdint>

// Sits under an AF layer and notes, for each AF packet coming up, when it
// came: its sequence number and the time a clock gives then. The AF layer
// may hold a packet back behind a gap; the note still tells when it
// arrived whole.
class ArrivalTapLayer : public Layer {
public:
    using ClockFunction = uint64_t (*)(const void* apContext);

    // apLower: the layer packets come from (not owned); null when a stack
    // builder links the tap in.
    ArrivalTapLayer(Layer* apLower, ClockFunction apfClock, const void* apContext);
    ~ArrivalTapLayer() override = default;

    Outcome Send(Packet* apPacket) override;
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    // When the AF packet with this sequence number came; false when it is
    // not among the last ones noted.
    bool ArrivalOf(uint16_t awSequence, uint64_t* apiuTime) const;

private:
    static constexpr uint32_t NOTES = 64;
    struct Note {
        bool mbUsed = false;
        uint16_t mwSequence = 0;
        uint64_t miuTime = 0;
    };
    ClockFunction cpfClock;
    const void* cpContext;
    Note cNotes[NOTES];
    uint32_t ciuNext = 0;
};
