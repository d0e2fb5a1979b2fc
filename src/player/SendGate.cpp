#include "player/SendGate.h"

SendGate::SendGate(UnitSink& aSink) : cSink(aSink)
{
}

bool SendGate::Send(MDIUnit* apUnit)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    if (cbClosed || !cSink.Send(apUnit)) {
        return false;
    }
    ++ciuHandedOver;
    return true;
}

int32_t SendGate::GetSendStatus()
{
    return cSink.GetSendStatus();
}

uint64_t SendGate::GetSentCount() const
{
    return cSink.GetSentCount();
}

void SendGate::StopAndDelete()
{
    cSink.StopAndDelete();
}

void SendGate::Close()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cbClosed = true;
}
