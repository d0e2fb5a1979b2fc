#pragma once

#include "networking/Layer.h"

#include <cstdint>

class FileLayer;

// Sits between a reading file layer and the PFT layer and ends the
// endless playback of the file after one pass: the file layer starts again
// at the beginning after its last record, and this layer reports the end
// (FAILED, status END_OF_FILE) instead of handing out the first packet
// again. A record cut short at the end of the file ends the pass as well.
class OnePassLayer : public Layer {
public:
    explicit OnePassLayer(FileLayer* apFile);
    ~OnePassLayer() override = default;

    // Receiving only.
    uint32_t Send(Packet* apPacket) override;
    uint32_t Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    bool Ended() const { return cEnded; }
    // Packets handed out so far.
    uint32_t Delivered() const { return cDelivered; }

private:
    FileLayer* cFile;
    bool cEnded = false;
    uint32_t cDelivered = 0;
};
