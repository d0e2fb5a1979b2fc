#include "networking/interface/LayerStack.h"

#include "networking/layers/AFLayer.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/transport/UDPIPLayer.h"

LayerStack::LayerStack() = default;

LayerStack::~LayerStack()
{
    cAFLayer.reset();
    cPFTLayer.reset();
    if (cUDPIPLayer) {
        cUDPIPLayer->CloseSocket();
        cUDPIPLayer.reset();
    }
    if (cFileLayer) {
        // A recording is completed here.
        cFileLayer->CloseFile();
        cFileLayer.reset();
    }
}

Layer& LayerStack::Top() const
{
    return *cAFLayer;
}

Layer& LayerStack::Bottom() const
{
    if (cUDPIPLayer) {
        return *cUDPIPLayer;
    }
    return *cFileLayer;
}

ReceiveCounters LayerStack::GetCounters() const
{
    ReceiveCounters lCounters;
    if (cAFLayer) {
        lCounters += cAFLayer->GetCounters();
    }
    if (cPFTLayer) {
        lCounters += cPFTLayer->GetCounters();
    }
    if (cUDPIPLayer) {
        lCounters += cUDPIPLayer->GetCounters();
    }
    if (cFileLayer) {
        lCounters += cFileLayer->GetCounters();
    }
    return lCounters;
}

uint32_t LayerStack::GetReceivedByteCount()
{
    return cUDPIPLayer ? cUDPIPLayer->GetBytesReceived() : 0;
}

uint32_t LayerStack::GetSentByteCount()
{
    return cUDPIPLayer ? cUDPIPLayer->GetBytesSent() : 0;
}

uint64_t LayerStack::GetDatagramsSent() const
{
    return cUDPIPLayer ? cUDPIPLayer->ciuDatagramsSent.load() : 0;
}

uint64_t LayerStack::GetSendFailures() const
{
    return cUDPIPLayer ? cUDPIPLayer->ciuSendFailures.load() : 0;
}
