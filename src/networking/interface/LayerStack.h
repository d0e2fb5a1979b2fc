#pragma once

#include <cstdint>
#include <memory>

#include "networking/layers/ReceiveCounters.h"

class AFLayer;
class FileLayer;
class Layer;
class PFTLayer;
class UDPIPLayer;

// The layers of one stack, owned together: an AF layer over a PFT layer
// (with, when asked for, a tap between the two) over one transport of any
// kind: the UDP socket or file an address names, or a layer the caller
// opened (a capture, a recording stream). StackBuilder makes it, linked and
// with its tags registered; whoever holds it sends and receives through
// Top(). Destruction closes an opened transport and frees the layers top
// first, so no layer outlives the one it points down to.
class LayerStack {
public:
    LayerStack();
    ~LayerStack();
    LayerStack(const LayerStack&) = delete;
    LayerStack& operator=(const LayerStack&) = delete;

    // The AF layer: where packets enter and leave the stack.
    Layer& Top() const;
    // The transport at the bottom.
    Layer& Bottom() const;
    // The transport is a file the builder opened.
    bool IsFile() const { return cFileLayer != nullptr; }

    // What the layers dropped and why, added up over the stack.
    ReceiveCounters GetCounters() const;
    // Byte counts of a UDP transport since the previous call; 0 otherwise.
    uint32_t GetReceivedByteCount();
    uint32_t GetSentByteCount();

    // Top first.
    std::unique_ptr<AFLayer> cAFLayer;
    std::unique_ptr<Layer> cTap;
    std::unique_ptr<PFTLayer> cPFTLayer;
    std::unique_ptr<Layer> cTransport;
    // Views of cTransport when it is the socket or file the builder opened;
    // both null for a transport the caller gave.
    UDPIPLayer* cUDPIPLayer = nullptr;
    FileLayer* cFileLayer = nullptr;
};
