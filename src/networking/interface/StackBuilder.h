#pragma once

#include <cstdint>
#include <memory>

#include "networking/interface/LayerStack.h"
#include "networking/wire/StackFlags.h"
#include "rtos/MonotonicClock.h"

class DCPAddress;
class DiagnosticsSink;

// Builds the stack a parsed DCP address names: the transport opened (a UDP
// socket, or a file read or recorded), a PFT layer over it (passing AF
// packets through unchanged without "pft"), an AF layer on top. Each layer
// is set up as the address and the direction ask and is given the sink.
class StackBuilder {
public:
    static constexpr Direction RECEIVING = Direction::RECEIVING;
    static constexpr Direction SENDING = Direction::SENDING;

    // mpStack null on failure, with miStatus saying why.
    struct Result {
        std::unique_ptr<LayerStack> mpStack;
        int32_t miStatus = 0;
    };

    // aiuInterfaceIndex: the local interface a receiving UDP transport
    // joins a multicast group on; a file ignores it. The sink (a view) must
    // outlive the stack. A transport that does not open is freed before
    // this returns: nothing of a failed build is left.
    // The clock (a view that must outlive the stack) is the one the stack's
    // layers go by: packets in flight age by it, fragments are spread on it.
    StackBuilder(Direction aeDirection, uint32_t aiuInterfaceIndex, DiagnosticsSink& aSink,
                 MonotonicClock& aClock = MonotonicClock::Host());

    [[nodiscard]] Result Build(const DCPAddress& aAddress) const;

    // "PftSupportedErrors" as the settings store holds it, held to 1 .. 7;
    // unreadable gives 1. Only a sending PFT layer with FEC is given it.
    static uint32_t ReadSupportedErrors();
    static constexpr const char* SETTINGS_KEY = "SOFTWARE\\VANTREL\\Drm\\Settings";
    static constexpr const char* SUPPORTED_ERRORS_VALUE = "PftSupportedErrors";

private:
    Direction ceDirection;
    uint32_t ciuInterfaceIndex;
    DiagnosticsSink* cDiagnostics;
    MonotonicClock* cpClock;
};
