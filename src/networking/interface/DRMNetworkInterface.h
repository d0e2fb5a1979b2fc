#pragma once

#include "networking/wire/Outcome.h"

#include <cstdint>

#include "networking/interface/DCPInterface.h"

class MDIUnit;
class Packet;

// The DCP interface of DRM distribution: the protocols "DMDI" (MDI units),
// "DMCI" (modulator control) and "DSDI" (service distribution), each enabled
// on its own and received with a time-out suited to it. An interface holds
// two protocols at most.
class DRMNetworkInterface : public DCPInterface {
public:
    static constexpr uint32_t MIN_NETWORK_DELAY_MS = 400 * 2;
    static constexpr uint32_t MCI_TIMEOUT_MS = 100;

    // 0 receiving, 1 sending. A sending interface keeps no network delay.
    // The sink (a view) takes the messages of the interface and its stack.
    DRMNetworkInterface(uint32_t aiuDirection, uint32_t ainMaxNetworkDelay,
                        DiagnosticsSink& aSink = StandardDiagnostics());
    DRMNetworkInterface(Direction aeDirection, uint32_t ainMaxNetworkDelay,
                        DiagnosticsSink& aSink = StandardDiagnostics())
        : DRMNetworkInterface(static_cast<uint32_t>(aeDirection), ainMaxNetworkDelay, aSink)
    {
    }
    ~DRMNetworkInterface() override;

    // Below 800 ms is written to the error trace; the value is kept anyway.
    void SetMaxNetworkDelay(uint32_t ainMaxNetworkDelay);
    uint32_t GetMaxNetworkDelay() const { return cMaxNetworkDelay; }

    // Only between Open and Start; else NOT_OPENED. A third protocol fails
    // with TAG_LIST_FULL.
    Outcome EnableMDI();
    Outcome EnableMCI();
    Outcome EnableSDI();

    // SUCCESSFUL, TIME_OUT, or FAILED with TAG_NOT_REGISTERED when the
    // protocol is not enabled. On success the packet is a view of data the
    // interface holds until its next receive.
    Outcome ReceiveMDI(MDIUnit* apUnit);
    Outcome ReceiveMCI(Packet* apPacket);
    Outcome ReceiveSDI(Packet* apPacket);

    // Discards the MDI units waiting now. Answers 0.
    uint32_t FlushMDI();

    uint32_t cMDIIndex = 0;
    uint32_t cMCIIndex = 0;
    uint32_t cSDIIndex = 0;
    uint8_t cMDIEnabled = 0;
    uint8_t cMCIEnabled = 0;
    uint8_t cSDIEnabled = 0;
    uint32_t cMaxNetworkDelay = 0;

private:
    Outcome Enable(const char* apszTag, uint32_t* apiuIndex, uint8_t* apEnabled);
    Outcome ReceiveProtocol(Packet* apPacket, uint8_t aEnabled, uint32_t aiuIndex, uint32_t aiuTimeout);
};
