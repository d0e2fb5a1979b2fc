#include "tools/OnePassLayer.h"

#include "networking/FileLayer.h"
#include "networking/StatusCodes.h"

OnePassLayer::OnePassLayer(FileLayer* apFile) : cFile(apFile)
{
    cHeaderSize = 0;
    SetLowerLayer(apFile);
}

uint32_t OnePassLayer::Send(Packet* /*apPacket*/)
{
    cStatus = NOT_OPENED;
    return FAILED;
}

uint32_t OnePassLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    if (cEnded) {
        cStatus = END_OF_FILE;
        return FAILED;
    }
    const int32_t liBefore = cFile->cReadOffset;
    uint32_t liuResult = cFile->Receive(apPacket, apiuTimeout, aiuIndex);
    if (liuResult == SUCCESSFUL) {
        // A successful read always moves on past its record, unless the
        // reader went back to the beginning for it.
        if (cFile->cReadOffset <= liBefore) {
            cEnded = true;
            cStatus = END_OF_FILE;
            return FAILED;
        }
        ++cDelivered;
        return SUCCESSFUL;
    }
    // A record cut short by the end of the file (TIME_OUT with END_OF_FILE),
    // or a file with nothing to deliver: either way the pass is over.
    int32_t liStatus = cFile->GetStatus();
    cEnded = true;
    cStatus = liuResult == TIME_OUT ? END_OF_FILE : (liStatus != 0 ? liStatus : END_OF_FILE);
    return FAILED;
}
