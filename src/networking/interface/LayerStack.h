#pragma once

#include <cstdint>
#include <memory>

#include "networking/layers/ReceiveCounters.h"

class AFLayer;
class FileLayer;
class Layer;
class PFTLayer;
class UDPIPLayer;

// The layers one DCP address names, owned together: an AF layer over a PFT
// layer over one transport, UDP or file, linked and with their tags
// registered. StackBuilder makes it; whoever holds it sends and receives
// through Top(). Destruction closes the transport and frees the layers top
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
    bool IsFile() const { return cFileLayer != nullptr; }

    // What the layers dropped and why, added up over the stack.
    ReceiveCounters GetCounters() const;
    // Byte counts of a UDP transport since the previous call; 0 for a file.
    uint32_t GetReceivedByteCount();
    uint32_t GetSentByteCount();
    // Datagrams a UDP transport sent and the sends that failed, since it
    // was made; 0 for a file.
    uint64_t GetDatagramsSent() const;
    uint64_t GetSendFailures() const;

    // Top first; exactly one of the two transports is present.
    std::unique_ptr<AFLayer> cAFLayer;
    std::unique_ptr<PFTLayer> cPFTLayer;
    std::unique_ptr<UDPIPLayer> cUDPIPLayer;
    std::unique_ptr<FileLayer> cFileLayer;
};
