#include "networking/interface/DRMNetworkInterface.h"

#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"

DRMNetworkInterface::DRMNetworkInterface(uint32_t aiuDirection, uint32_t ainMaxNetworkDelay, DiagnosticsSink& aSink)
    : DCPInterface(aiuDirection, aSink)
{
    if (aiuDirection == 1) {
        cMaxNetworkDelay = 0;
    } else {
        SetMaxNetworkDelay(ainMaxNetworkDelay);
    }
}

// The task uses only what DCPInterface holds, which ends it first.
DRMNetworkInterface::~DRMNetworkInterface() = default;

void DRMNetworkInterface::SetMaxNetworkDelay(uint32_t ainMaxNetworkDelay)
{
    DCP_ASSERT_TO(Diagnostics(), ainMaxNetworkDelay >= 400*2);
    cMaxNetworkDelay = ainMaxNetworkDelay;
}

Outcome DRMNetworkInterface::Enable(const char* apszTag, uint32_t* apiuIndex, uint8_t* apEnabled)
{
    if (cState != 1) {
        return Fail(NOT_OPENED);
    }
    const Outcome lResult = RegisterProtocol(apszTag, apiuIndex);
    if (lResult == SUCCESSFUL) {
        *apEnabled = 1;
    }
    return lResult;
}

Outcome DRMNetworkInterface::EnableMDI() { return Enable("DMDI", &cMDIIndex, &cMDIEnabled); }
Outcome DRMNetworkInterface::EnableMCI() { return Enable("DMCI", &cMCIIndex, &cMCIEnabled); }
Outcome DRMNetworkInterface::EnableSDI() { return Enable("DSDI", &cSDIIndex, &cSDIEnabled); }

Outcome DRMNetworkInterface::ReceiveProtocol(Packet* apPacket, uint8_t aEnabled, uint32_t aiuIndex,
                                              uint32_t aiuTimeout)
{
    if (aEnabled == 0) {
        return Fail(TAG_NOT_REGISTERED);
    }
    uint32_t liuTimeout = aiuTimeout;
    return cReceiver.Receive(apPacket, &liuTimeout, aiuIndex);
}

Outcome DRMNetworkInterface::ReceiveMDI(MDIUnit* apUnit)
{
    return ReceiveProtocol(apUnit, cMDIEnabled, cMDIIndex, cMaxNetworkDelay);
}

Outcome DRMNetworkInterface::ReceiveMCI(Packet* apPacket)
{
    return ReceiveProtocol(apPacket, cMCIEnabled, cMCIIndex, MCI_TIMEOUT_MS);
}

Outcome DRMNetworkInterface::ReceiveSDI(Packet* apPacket)
{
    return ReceiveProtocol(apPacket, cSDIEnabled, cSDIIndex, cTimeout.load());
}

uint32_t DRMNetworkInterface::FlushMDI()
{
    // Without "DMDI" the index may name another protocol's FIFO, which
    // ReceiveMDI would never empty.
    if (cMDIEnabled == 0) {
        return 0;
    }
    MDIUnit lUnit(0, 0, 0);
    while (GetPendingCount(cMDIIndex) > 0) {
        if (ReceiveMDI(&lUnit) != SUCCESSFUL) {
            break;
        }
    }
    return 0;
}
