#include "media/endpoint/MdiSink.h"

#include "host/Clock.h"
#include "networking/layers/AFLayer.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/layers/PFTLayer.h"
#include "networking/interface/PacketFifo.h"
#include "networking/interface/StackBuilder.h"
#include "networking/wire/StatusCodes.h"
#include "media/capture/CaptureAddress.h"
#include "media/capture/CaptureWriterLayer.h"

#include <climits>

namespace {

// The file address with its record limit replaced.
std::string WithLimit(const DCPAddress& aAddress, int32_t aiLimit)
{
    std::string lText = std::string(aAddress.mbPft ? "dcp.file.pft:" : "dcp.file:") + aAddress.mszName + ":" +
                        std::to_string(aiLimit) + ":" + std::to_string(aAddress.miSpare);
    if (aAddress.mbFec || !aAddress.mbCrc) {
        lText += std::string("?fec=") + (aAddress.mbFec ? "1" : "0") + (aAddress.mbCrc ? "" : ",crc=0");
    }
    return lText;
}

} // namespace

MdiSink::MdiSink(DiagnosticsSink& aSink) : cDiagnostics(&aSink) {}
MdiSink::MdiSink() : MdiSink(StandardDiagnostics()) {}

MdiSink::~MdiSink()
{
    Close();
}

std::string MdiSink::OutputPath(const std::string& aAddress)
{
    if (CaptureAddress::Names(aAddress)) {
        CaptureAddress lCapture;
        std::string lError;
        return lCapture.Parse(aAddress, &lError) ? lCapture.mPath : std::string();
    }
    DCPAddress lAddress;
    if (lAddress.Parse(aAddress.c_str()) != SUCCESSFUL || lAddress.miTransport != DCP_TRANSPORT_FILE) {
        return std::string();
    }
    return lAddress.mszName;
}

bool MdiSink::Check(const std::string& aAddress, std::string* apError, bool abZeroUnlimited)
{
    if (CaptureAddress::Names(aAddress)) {
        CaptureAddress lCapture;
        return lCapture.Parse(aAddress, apError);
    }
    DCPAddress lAddress;
    if (lAddress.Parse(aAddress.c_str()) != SUCCESSFUL) {
        *apError = "'" + aAddress + "' is not a usable DCP address (status " + std::to_string(lAddress.miStatus) +
                   ", " + StatusCodeName(lAddress.miStatus) + ")";
        return false;
    }
    const bool lbUnlimited = abZeroUnlimited && lAddress.miNumber == 0;
    if (lAddress.miTransport == DCP_TRANSPORT_FILE && lAddress.miNumber < 1 && !lbUnlimited) {
        *apError = "the record limit of '" + aAddress + "' is " + std::to_string(lAddress.miNumber) +
                   ": nothing would be recorded (the number after the file name is the number of units; 0 "
                   "means no limit only for a source that ends, a recording or a capture)";
        return false;
    }
    return true;
}

bool MdiSink::Open(const std::string& aAddress, std::string* apError, bool abZeroUnlimited)
{
    if (!Check(aAddress, apError, abZeroUnlimited)) {
        return false;
    }
    if (CaptureAddress::Names(aAddress)) {
        CaptureAddress lTarget;
        lTarget.Parse(aAddress, apError);
        cbFile = true;
        cFileName = lTarget.mPath;
        cCapture = std::make_unique<CaptureWriterLayer>();
        cCapture->SetDiagnostics(*cDiagnostics);
        if (!cCapture->Open(lTarget.mPath, lTarget.miuHost, lTarget.mwPort, apError)) {
            *apError = "unable to write the capture '" + lTarget.mPath + "': " + *apError;
            cCapture.reset();
            return false;
        }
        // A fresh layer has room for both of its tags.
        static_cast<void>(cCapture->RegisterTag("AF"));
        static_cast<void>(cCapture->RegisterTag("PF"));
        // Configured as the stack builder configures a sending UDP stack.
        cCapturePft = std::make_unique<PFTLayer>();
        cCapturePft->SetDiagnostics(*cDiagnostics);
        // The fragments' pauses move the capture's clock on.
        cCapturePft->SetClock(cCapture->PaceClock());
        cCapturePft->SetLowerLayer(cCapture.get());
        cCapturePft->SetAddressing(0);
        cCapturePft->SetMode(!lTarget.mbPft  ? PFTLayer::PFT_NONE
                             : lTarget.mbFec ? PFTLayer::PFT_FEC
                                             : PFTLayer::PFT_FRAGMENTATION);
        if (lTarget.mbPft && lTarget.mbFec) {
            cCapturePft->SetSupportedErrors(StackBuilder::ReadSupportedErrors());
        }
        static_cast<void>(cCapturePft->RegisterTag("AF"));
        cCaptureAf = std::make_unique<AFLayer>();
        cCaptureAf->SetDiagnostics(*cDiagnostics);
        cCaptureAf->cCrcFlag = lTarget.mbCrc ? 1 : 0;
        cCaptureAf->SetLowerLayer(cCapturePft.get());
        static_cast<void>(cCaptureAf->RegisterTag("T"));
        return true;
    }
    DCPAddress lAddress;
    // An address it cannot parse fails the Open below, with its code.
    static_cast<void>(lAddress.Parse(aAddress.c_str()));
    cbFile = lAddress.miTransport == DCP_TRANSPORT_FILE;
    std::string lOpened = aAddress;
    if (cbFile) {
        ciRecordLimit = lAddress.miNumber;
        cFileName = lAddress.mszName;
        if (abZeroUnlimited && lAddress.miNumber == 0) {
            // More frames than any recording has.
            lOpened = WithLimit(lAddress, INT32_MAX);
        }
    }
    cInterface = std::make_unique<DRMNetworkInterface>(1, 0, *cDiagnostics);
    // Fragments of one unit are spread over 200 ms so a receiver's network
    // buffers are not flooded; a file has no such buffers.
    if (cbFile)
        cInterface->SetClock(MonotonicClock::Unpaced());
    const char* lpszStep = nullptr;
    if (cInterface->Open(lOpened.c_str(), 0) != SUCCESSFUL) {
        lpszStep = "open";
    } else if (cInterface->EnableMDI() != SUCCESSFUL) {
        lpszStep = "enable MDI on";
    } else if (!cbFile && cInterface->Start() == FAILED) {
        // A recording is written in the caller's thread: no queue, no
        // hand-off per unit, nothing to drain.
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

void MdiSink::SetUnitTime(uint64_t aiuMicros)
{
    if (cCapture) {
        cCapture->SetUnitTime(aiuMicros);
        cbUnitTimeSet = true;
    }
}

int32_t MdiSink::Send(Packet* apUnit)
{
    if (cCapture) {
        if (!cbUnitTimeSet) {
            cCapture->SetUnitTime(Clock::WallMicros());
        }
        cbUnitTimeSet = false;
        if (cCaptureAf->Send(apUnit) != SUCCESSFUL) {
            const int32_t liStatus = cCaptureAf->GetStatus();
            return liStatus != 0 ? liStatus : FILE_WRITE_FAILED;
        }
        ++ciuCaptureWritten;
        return 0;
    }
    if (!cInterface) {
        return NOT_OPENED;
    }
    if (cbFile) {
        // A failure leaves its code in the status, read next.
        static_cast<void>(cInterface->SendHere(apUnit));
        int32_t liStatus = cInterface->GetStatus();
        if (liStatus == 0) {
            liStatus = ciPending;
        }
        ciPending = 0;
        return liStatus;
    }
    // The task's takes wake the wait for room: no unit is dropped, and none
    // waits longer than the task needs.
    if (PacketFifo* lpFifo = cInterface->cSendFifo.get()) {
        // Without a limit the wait only ends with room.
        static_cast<void>(lpFifo->WaitForRoom(PacketFifo::WAIT_FOREVER));
    }
    // Only queues, so always SUCCESSFUL; failures come in the status.
    static_cast<void>(cInterface->Send(apUnit));
    int32_t liStatus = cInterface->GetStatus();
    if (liStatus == 0) {
        liStatus = ciPending;
    }
    ciPending = 0;
    return liStatus;
}

int32_t MdiSink::Drain()
{
    if (cCapture) {
        return 0;
    }
    if (!cInterface) {
        return 0;
    }
    // Every unit queued has been passed down (or failed) when the task says
    // so; nothing is guessed from a quiet moment.
    static_cast<void>(cInterface->WaitSendsDone(0)); // no limit: ends only when done
    int32_t liStatus = cInterface->GetStatus();
    if (liStatus == 0) {
        liStatus = ciPending;
    }
    ciPending = 0;
    return liStatus;
}

int32_t MdiSink::Close()
{
    if (cCapture) {
        const bool lbComplete = cCapture->Close();
        cCaptureAf.reset();
        cCapturePft.reset();
        cCapture.reset();
        ciuWrittenBefore += ciuCaptureWritten;
        ciuCaptureWritten = 0;
        return lbComplete ? 0 : FILE_WRITE_FAILED;
    }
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
    return ciuWrittenBefore + ciuCaptureWritten + (cInterface ? cInterface->GetSentPacketCount() : 0);
}
