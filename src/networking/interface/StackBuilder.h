#pragma once

#include <cstdint>
#include <memory>

#include "networking/interface/LayerStack.h"
#include "networking/wire/StackFlags.h"
#include "rtos/MonotonicClock.h"

class DCPAddress;
class DiagnosticsSink;
class Layer;

// Builds the stack a parsed DCP address names: the transport opened (a UDP
// socket, or a file read or recorded), a PFT layer over it (passing AF
// packets through unchanged without "pft"), an AF layer on top. Each layer
// is set up as the address and the direction ask and is given the sink.
// The same layers go over a transport the caller opened (a capture read or
// written, a recording streamed): nothing but the builder registers tags
// or sets addressing on a stack.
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

    // Over a transport the caller opened, which the stack then owns. aAs
    // says what it stands for: its transport word sets the layers up as
    // over UDP (addresses in the transport, sequence checks) or over a file
    // (PFT addressing, read in order, no sequence checks), its pft, fec and
    // crc flags as in an address; its name and numbers are not looked at.
    // apTap, when given, goes between the PFT and the AF layer (its lower
    // layer is set here). A transport that cannot take the stack's tags
    // fails the build with the code it gave (TAG_LIST_FULL); the transport
    // and the tap are freed then.
    [[nodiscard]] Result Build(const DCPAddress& aAs, std::unique_ptr<Layer> apTransport,
                               std::unique_ptr<Layer> apTap = nullptr) const;

    // "PftSupportedErrors" as the settings store holds it, held to 1 .. 7;
    // unreadable gives 1. Only a sending PFT layer with FEC is given it.
    static uint32_t ReadSupportedErrors();
    static constexpr const char* SETTINGS_KEY = "SOFTWARE\\VANTREL\\Drm\\Settings";
    static constexpr const char* SUPPORTED_ERRORS_VALUE = "PftSupportedErrors";

private:
    // The PFT and AF layers over the stack's transport (and tap).
    Result BuildOver(const DCPAddress& aAs, std::unique_ptr<LayerStack> apStack) const;

    Direction ceDirection;
    uint32_t ciuInterfaceIndex;
    DiagnosticsSink* cDiagnostics;
    MonotonicClock* cpClock;
};
