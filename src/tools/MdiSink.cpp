#include "tools/MdiSink.h"

#include "host/Clock.h"
#include "networking/DCPAddress.h"
#include "networking/DRMNetworkInterface.h"
#include "networking/PFTLayer.h"
#include "networking/PacketFifo.h"
#include "networking/StatusCodes.h"
#include "rtos/rtemsSemaphore.h"

namespace {

// Fragments of one unit are spread over 200 ms so a receiver's network
// buffers are not flooded; a file has no such buffers.
bool NoPause(uint32_t /*aiuMilliseconds*/)
{
    return true;
}

constexpr uint32_t kPollMs = 1;

} // namespace

MdiSink::MdiSink() = default;

MdiSink::~MdiSink()
{
    Close();
}

bool MdiSink::Check(const std::string& aAddress, std::string* apError)
{
    DCPAddress lAddress;
    if (lAddress.Parse(aAddress.c_str()) != SUCCESSFUL) {
        *apError = "'" + aAddress + "' is not a usable DCP address (status " + std::to_string(lAddress.miStatus) +
                   ", " + StatusCodeName(lAddress.miStatus) + ")";
        return false;
    }
    if (lAddress.miTransport == DCP_TRANSPORT_FILE && lAddress.miNumber < 1) {
        *apError = "the record limit of '" + aAddress + "' is " + std::to_string(lAddress.miNumber) +
                   ": nothing would be recorded (the number after the file name is the number of units)";
        return false;
    }
    return true;
}

bool MdiSink::Open(const std::string& aAddress, std::string* apError)
{
    if (!Check(aAddress, apError)) {
        return false;
    }
    DCPAddress lAddress;
    lAddress.Parse(aAddress.c_str());
    cbFile = lAddress.miTransport == DCP_TRANSPORT_FILE;
    if (cbFile) {
        ciRecordLimit = lAddress.miNumber;
        cFileName = lAddress.mszName;
        PFTLayer::SetSleepFunction(&NoPause);
    }
    cInterface = std::make_unique<DRMNetworkInterface>(1, 0);
    const char* lpszStep = nullptr;
    if (cInterface->Open(aAddress.c_str(), 0) != SUCCESSFUL) {
        lpszStep = "open";
    } else if (cInterface->EnableMDI() != SUCCESSFUL) {
        lpszStep = "enable MDI on";
    } else if (cInterface->Start() == 0) {
        lpszStep = "start";
    }
    if (lpszStep != nullptr) {
        int32_t liStatus = cInterface->GetStatus();
        *apError = std::string("unable to ") + lpszStep + " '" + aAddress + "' (status " + std::to_string(liStatus) +
                   ", " + StatusCodeName(liStatus) + ")";
        cInterface->Stop();
        cInterface.reset();
        return false;
    }
    return true;
}

int32_t MdiSink::Send(Packet* apUnit)
{
    if (!cInterface) {
        return NOT_OPENED;
    }
    PacketFifo* lpFifo = cInterface->cSendFifo.get();
    while (lpFifo != nullptr && lpFifo->IsFull()) {
        Clock::SleepMs(kPollMs);
    }
    cInterface->Send(apUnit);
    int32_t liStatus = cInterface->GetStatus();
    if (liStatus == 0) {
        liStatus = ciPending;
    }
    ciPending = 0;
    return liStatus;
}

int32_t MdiSink::Drain()
{
    if (!cInterface) {
        return 0;
    }
    PacketFifo* lpFifo = cInterface->cSendFifo.get();
    // The task holds the interface's semaphore while it passes a packet
    // down; the FIFO empty and the semaphore free twice in a row, a moment
    // apart, means the last packet has left (the task takes a packet and
    // then the semaphore within a few instructions).
    for (int liQuiet = 0; liQuiet < 2;) {
        if (lpFifo != nullptr && !lpFifo->IsEmpty()) {
            liQuiet = 0;
            Clock::SleepMs(kPollMs);
            continue;
        }
        if (cInterface->ciSemaphore && cInterface->ciSemaphore->obtain(true, 0) == RTEMS_SUCCESSFUL) {
            cInterface->ciSemaphore->release();
        }
        ++liQuiet;
        Clock::SleepMs(10);
    }
    int32_t liStatus = cInterface->GetStatus();
    if (liStatus == 0) {
        liStatus = ciPending;
    }
    ciPending = 0;
    return liStatus;
}

int32_t MdiSink::Close()
{
    if (!cInterface) {
        return 0;
    }
    int32_t liStatus = Drain();
    cInterface->Stop();
    ciuWrittenBefore += cInterface->GetSentPacketCount();
    cInterface.reset();
    return liStatus;
}

uint64_t MdiSink::UnitsWritten() const
{
    return ciuWrittenBefore + (cInterface ? cInterface->GetSentPacketCount() : 0);
}
