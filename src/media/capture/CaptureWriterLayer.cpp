#include "media/capture/CaptureWriterLayer.h"

#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "media/capture/CaptureFrame.h"

CaptureWriterLayer::CaptureWriterLayer() : cFrame(CaptureFrame::FRAME_OVERHEAD + MAX_DATAGRAM)
{
    cHeaderSize = 0;
    cMaxPacketSize = MAX_DATAGRAM;
}

CaptureWriterLayer::~CaptureWriterLayer()
{
    Close();
}

bool CaptureWriterLayer::Open(const std::string& aPath, uint32_t aiuHost, uint16_t awPort, std::string* apError)
{
    if (!cFile.OpenWrite(aPath, apError)) {
        cStatus = FILE_OPEN_FAILED;
        return false;
    }
    ciuDestination = aiuHost;
    ciuSource = (aiuHost >> 24) == 127 ? 0x7F000001u : 0;
    cwPort = awPort;
    cState = 1;
    return true;
}

bool CaptureWriterLayer::Close()
{
    if (cState == 0)
        return true;
    cState = 0;
    return cFile.Close();
}

void CaptureWriterLayer::SetUnitTime(uint64_t aiuMicros)
{
    // A capture's times never go back: a unit starts after the datagram
    // before it, however its time was chosen.
    ciuNowMicros.store(cbWritten && aiuMicros <= ciuLastMicros ? ciuLastMicros + 1 : aiuMicros);
    ciUnitStart = cFile.Tell();
}

bool CaptureWriterLayer::PaceClockOf::SleepUntilMs(uint64_t aiuDeadlineMs)
{
    const uint64_t liuNow = NowMs();
    if (aiuDeadlineMs > liuNow)
        cWriter.ciuNowMicros.fetch_add((aiuDeadlineMs - liuNow) * 1000);
    return true;
}

Outcome CaptureWriterLayer::Send(Packet* apPacket)
{
    if (apPacket == nullptr || !IsThisTagRegistered(apPacket->Protocol().Text())) {
        return Fail(TAG_NOT_REGISTERED);
    }
    if (apPacket->GetSize() > MAX_DATAGRAM) {
        return Fail(PACKET_TOO_LARGE);
    }
    if (cState == 0) {
        return Fail(FILE_WRITE_FAILED);
    }
    CaptureFrame::Datagram lDatagram;
    lDatagram.miuSource = ciuSource;
    lDatagram.miuDestination = ciuDestination;
    lDatagram.mwSourcePort = cwPort;
    lDatagram.mwDestinationPort = cwPort;
    lDatagram.mpPayload = apPacket->View().Data();
    lDatagram.miuLength = apPacket->GetSize();
    const uint32_t liuLength = CaptureFrame::Build(lDatagram, cwIdentification++, cFrame.data());
    uint64_t liuStamp = ciuNowMicros.load();
    if (cbWritten && liuStamp <= ciuLastMicros)
        liuStamp = ciuLastMicros + 1;
    if (!cFile.Write(liuStamp, cFrame.data(), liuLength)) {
        // A unit is kept whole or not at all, and nothing more is written
        // after a gap.
        cFile.TruncateTo(ciUnitStart);
        cFile.Close();
        cState = 0;
        return Fail(FILE_WRITE_FAILED);
    }
    ciuLastMicros = liuStamp;
    cbWritten = true;
    ++ciuDatagrams;
    return SUCCESSFUL;
}

Outcome CaptureWriterLayer::Receive(Packet* /*apPacket*/, uint32_t* /*apiuTimeout*/, uint32_t /*aiuIndex*/)
{
    return Fail(NOT_OPENED);
}
