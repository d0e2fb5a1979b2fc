#include "media/endpoint/MdiSink.h"

#include "host/Clock.h"
#include "networking/interface/AddressOptions.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/interface/LayerStack.h"
#include "networking/layers/AFLayer.h"
#include "networking/layers/Layer.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/layers/PFTLayer.h"
#include "networking/interface/PacketFifo.h"
#include "networking/interface/StackBuilder.h"
#include "networking/wire/StatusCodes.h"
#include "media/capture/CaptureAddress.h"
#include "media/capture/CaptureWriterLayer.h"
#include "media/cli/StopSignal.h"
#include "media/endpoint/OpenFailure.h"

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

MdiSink::MdiSink(DiagnosticsSink& aSink) : cDiagnostics(&aSink), cFailure(std::make_unique<OpenFailure>(aSink)) {}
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

bool MdiSink::Destination(const std::string& aGiven, std::string* apAddress, std::string* apError)
{
    if (aGiven.rfind("dcp.", 0) == 0 || CaptureAddress::Names(aGiven)) {
        *apAddress = aGiven;
        return true;
    }
    if (aGiven.empty() || aGiven.size() > DCPAddress::NAME_SIZE ||
        aGiven.find_first_of(" \t:?") != std::string::npos) {
        *apError = "'" + aGiven + "' cannot be the name of a recording: at most " +
                   std::to_string(DCPAddress::NAME_SIZE) +
                   " characters, without blanks, colons or question marks (or give a DCP address, or a "
                   "capture name ending in .pcap)";
        return false;
    }
    *apAddress = "dcp.file.pft:" + aGiven + ":0:0";
    return true;
}

bool MdiSink::Fits(const std::string& aAddress, uint32_t aiuUnitBytes, std::string* apError)
{
    bool lbPft = true;
    if (CaptureAddress::Names(aAddress)) {
        CaptureAddress lCapture;
        std::string lError;
        lbPft = !lCapture.Parse(aAddress, &lError) || lCapture.mbPft;
    } else {
        DCPAddress lAddress;
        lbPft = lAddress.Parse(aAddress.c_str()) != SUCCESSFUL || lAddress.miTransport != DCP_TRANSPORT_UDP ||
                lAddress.mbPft;
    }
    const uint32_t liuPacket = aiuUnitBytes + AFLayer::FRAMING_SIZE;
    if (lbPft || liuPacket <= CaptureWriterLayer::MAX_DATAGRAM)
        return true;
    *apError = "the units are too large for '" + aAddress + "': an AF packet of " + std::to_string(liuPacket) +
               " bytes does not fit one datagram of at most " + std::to_string(CaptureWriterLayer::MAX_DATAGRAM) +
               " bytes; give an address with .pft, which cuts packets into fragments";
    return false;
}

std::string MdiSink::SendFailureCause(int32_t aiStatus)
{
    if (aiStatus == PACKET_TOO_LARGE) {
        return "a unit's AF packet is larger than one datagram of at most " +
               std::to_string(CaptureWriterLayer::MAX_DATAGRAM) +
               " bytes; give an address with .pft, which cuts packets into fragments";
    }
    return std::string();
}

bool MdiSink::CheckOptions(const std::string& aGiven, const std::string& aUdpAddress, std::string* apError)
{
    // A destination's options are read strictly, as the player's --output
    // reads them: a value out of range is refused, not quietly dropped.
    DCPAddress lUdp;
    if (lUdp.Parse(aUdpAddress.c_str()) != SUCCESSFUL) {
        return true;
    }
    AddressOptions lOptions;
    std::string lWhy;
    if (!lOptions.Parse(lUdp.mszOptions, &lWhy)) {
        *apError = "'" + aGiven + "': " + lWhy;
        return false;
    }
    return true;
}

bool MdiSink::Check(const std::string& aAddress, std::string* apError, bool abZeroUnlimited)
{
    if (CaptureAddress::Names(aAddress)) {
        CaptureAddress lCapture;
        if (!lCapture.Parse(aAddress, apError)) {
            return false;
        }
        return CheckOptions(aAddress, lCapture.mUdpAddress, apError);
    }
    DCPAddress lAddress;
    if (lAddress.Parse(aAddress.c_str()) == SUCCESSFUL && lAddress.miTransport == DCP_TRANSPORT_UDP &&
        !CheckOptions(aAddress, aAddress, apError)) {
        return false;
    }
    if (lAddress.Parse(aAddress.c_str()) != SUCCESSFUL) {
        if (lAddress.mbBadHost) {
            *apError = OpenFailure::WithCause("the host of '" + aAddress +
                                                  "' is not an IPv4 address in dotted-decimal form",
                                              aAddress, 0);
            return false;
        }
        *apError = OpenFailure::WithCause("'" + aAddress + "' is not a usable DCP address (status " +
                                              std::to_string(lAddress.miStatus) + ", " +
                                              StatusCodeName(lAddress.miStatus) + ")",
                                          aAddress, 0);
        return false;
    }
    const bool lbUnlimited = abZeroUnlimited && lAddress.miNumber == 0;
    if (lAddress.miTransport == DCP_TRANSPORT_FILE && lAddress.miNumber < 1 && !lbUnlimited) {
        *apError = "the record limit of '" + aAddress + "' is " + std::to_string(lAddress.miNumber) +
                   ": nothing would be recorded (the number after the file name is the number of units; 0 "
                   "means no limit)";
        return false;
    }
    return true;
}

bool MdiSink::OpenCapture(const std::string& aAddress, std::string* apError)
{
    CaptureAddress lTarget;
    if (!lTarget.Parse(aAddress, apError)) {
        return false;
    }
    cbFile = true;
    cFileName = lTarget.mPath;
    auto lpWriter = std::make_unique<CaptureWriterLayer>();
    lpWriter->SetDiagnostics(*cDiagnostics);
    if (!lpWriter->Open(lTarget.mPath, lTarget.miuHost, lTarget.mwPort, apError)) {
        *apError = "unable to write the capture '" + lTarget.mPath + "': " + *apError;
        return false;
    }
    // The layers a sending UDP address gets, with its options (FEC
    // strength, spread, interleaving, largest datagram).
    DCPAddress lAs;
    if (lAs.Parse(lTarget.mUdpAddress.c_str()) != SUCCESSFUL) {
        // Parse has read it already.
        lAs = DCPAddress();
        lAs.miTransport = DCP_TRANSPORT_UDP;
        lAs.mbPft = lTarget.mbPft;
        lAs.mbFec = lTarget.mbFec;
        lAs.mbCrc = lTarget.mbCrc;
    }
    CaptureWriterLayer* lpView = lpWriter.get();
    // The fragments' pauses move the capture's clock on.
    StackBuilder::Result lBuilt =
        StackBuilder(StackBuilder::SENDING, 0, *cDiagnostics, lpWriter->PaceClock()).Build(lAs, std::move(lpWriter));
    if (!lBuilt.mpStack) {
        *apError = "unable to write the capture '" + lTarget.mPath + "' (status " + std::to_string(lBuilt.miStatus) +
                   ", " + StatusCodeName(lBuilt.miStatus) + ")";
        return false;
    }
    cCaptureStack = std::move(lBuilt.mpStack);
    cpCapture = lpView;
    return true;
}

bool MdiSink::Open(const std::string& aAddress, std::string* apError, bool abZeroUnlimited)
{
    // A FIFO blocks the open until its other end is there.
    StopSignal::BlockingCall lBlocking;
    if (!Check(aAddress, apError, abZeroUnlimited)) {
        return false;
    }
    if (CaptureAddress::Names(aAddress)) {
        return OpenCapture(aAddress, apError);
    }
    DCPAddress lAddress;
    if (lAddress.Parse(aAddress.c_str()) != SUCCESSFUL) {
        // Check has parsed it already: this only words the message.
        return Check(aAddress, apError, abZeroUnlimited);
    }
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
    cFailure->Reset();
    cInterface = std::make_unique<DRMNetworkInterface>(1, 0, *cFailure);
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
        *apError = OpenFailure::WithCause(std::string("unable to ") + lpszStep + " '" + aAddress + "' (status " +
                                              std::to_string(liStatus) + ", " + StatusCodeName(liStatus) + ")",
                                          aAddress, cFailure->SystemError());
        if (cbFile && liStatus == FILE_OPEN_FAILED) {
            const std::string lCause = OpenFailure::FileCause(cFileName);
            if (!lCause.empty())
                *apError += ": " + lCause;
        }
        cInterface->Stop();
        cInterface.reset();
        return false;
    }
    return true;
}

void MdiSink::SetUnitTime(uint64_t aiuMicros)
{
    if (cpCapture != nullptr) {
        cpCapture->SetUnitTime(aiuMicros);
        cbUnitTimeSet = true;
    }
}

int32_t MdiSink::Send(Packet* apUnit)
{
    if (cCaptureStack) {
        if (!cbUnitTimeSet) {
            cpCapture->SetUnitTime(Clock::WallMicros());
        }
        cbUnitTimeSet = false;
        if (cCaptureStack->Top().Send(apUnit) != SUCCESSFUL) {
            const int32_t liStatus = cCaptureStack->Top().GetStatus();
            return liStatus != 0 ? liStatus : FILE_WRITE_FAILED;
        }
        ++ciuCaptureWritten;
        return 0;
    }
    if (!cInterface) {
        return NOT_OPENED;
    }
    if (cbFile) {
        // A failure leaves its code in the status; the outcome carries it
        // when the status was read meanwhile.
        const Outcome lSent = cInterface->SendHere(apUnit);
        int32_t liStatus = cInterface->GetStatus();
        if (liStatus == 0 && lSent != SUCCESSFUL) {
            liStatus = lSent.StatusCode();
        }
        if (liStatus == 0) {
            liStatus = ciPending;
        }
        ciPending = 0;
        return liStatus;
    }
    // The task's takes wake the wait for room: no unit is dropped, and none
    // waits longer than the task needs.
    PacketFifo* lpFifo = cInterface->cSendFifo.get();
    // Without a limit the wait only ends with room; a full queue would drop
    // the unit.
    if (lpFifo != nullptr && lpFifo->WaitForRoom(PacketFifo::WAIT_FOREVER) != SUCCESSFUL) {
        return QUEUE_FULL;
    }
    // Only queues; the failures of earlier units come in the status.
    const Outcome lQueued = cInterface->Send(apUnit);
    int32_t liStatus = cInterface->GetStatus();
    if (liStatus == 0 && lQueued != SUCCESSFUL) {
        liStatus = lQueued.StatusCode();
    }
    if (liStatus == 0) {
        liStatus = ciPending;
    }
    ciPending = 0;
    return liStatus;
}

int32_t MdiSink::Drain()
{
    if (cCaptureStack) {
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
    if (cCaptureStack) {
        // What interleaving still holds goes into the file before it closes.
        if (cCaptureStack->cPFTLayer) {
            static_cast<void>(cCaptureStack->cPFTLayer->Flush());
        }
        const bool lbComplete = cpCapture->Close();
        cpCapture = nullptr;
        cCaptureStack.reset();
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
