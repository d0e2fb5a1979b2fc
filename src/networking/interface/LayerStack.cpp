#include "networking/interface/LayerStack.h"

#include "networking/layers/AFLayer.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/transport/UDPIPLayer.h"

LayerStack::LayerStack() = default;

LayerStack::~LayerStack()
{
    cAFLayer.reset();
    cTap.reset();
    // The last packets' fragments that interleaving held back go out while
    // the transport is still open.
    if (cPFTLayer) {
        static_cast<void>(cPFTLayer->Flush());
    }
    cPFTLayer.reset();
    if (cUDPIPLayer != nullptr) {
        cUDPIPLayer->CloseSocket();
    }
    if (cFileLayer != nullptr) {
        // A recording is completed here.
        cFileLayer->CloseFile();
    }
    cUDPIPLayer = nullptr;
    cFileLayer = nullptr;
    cTransport.reset();
}

Layer& LayerStack::Top() const
{
    return *cAFLayer;
}

Layer& LayerStack::Bottom() const
{
    return *cTransport;
}

ReceiveCounters LayerStack::GetCounters() const
{
    ReceiveCounters lCounters;
    const Layer* const lLayers[] = {cAFLayer.get(), cTap.get(), cPFTLayer.get(), cTransport.get()};
    for (const Layer* lpLayer : lLayers) {
        if (lpLayer != nullptr) {
            lCounters += lpLayer->GetCounters();
        }
    }
    return lCounters;
}

uint32_t LayerStack::GetReceivedByteCount()
{
    return cUDPIPLayer != nullptr ? cUDPIPLayer->GetBytesReceived() : 0;
}

uint32_t LayerStack::GetSentByteCount()
{
    return cUDPIPLayer != nullptr ? cUDPIPLayer->GetBytesSent() : 0;
}
