#include "media/capture/CaptureLayer.h"

#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "media/capture/CaptureFrame.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

bool IsDcp(const CaptureFrame::Datagram& aDatagram)
{
    return aDatagram.miuLength >= 2 && (std::memcmp(aDatagram.mpPayload, "AF", 2) == 0 ||
                                        std::memcmp(aDatagram.mpPayload, "PF", 2) == 0);
}

std::string LinkError(const CaptureFile& aFile)
{
    return "its link type (" + std::to_string(aFile.LinkNumber()) +
           ") is none of Ethernet, Linux cooked, loopback and raw IP";
}

} // namespace

CaptureLayer::CaptureLayer() : cReceivePacket(std::make_unique<Packet>(MAX_DATAGRAM))
{
    cHeaderSize = 0;
    cMaxPacketSize = MAX_DATAGRAM;
}

CaptureLayer::~CaptureLayer() = default;

bool CaptureLayer::Survey(const std::string& aPath, std::string* apError)
{
    CaptureFile lFile;
    if (!lFile.OpenRead(aPath, apError))
        return false;
    if (lFile.GetLink() == CaptureFile::Link::OTHER) {
        *apError = LinkError(lFile);
        return false;
    }
    // A capture names few ports: a small map, not a table of every port
    // filled and scanned at each open. Per port: DCP datagrams in all, and
    // of them those the capture cut short (a snap length below the
    // datagrams' size), known by their first bytes.
    struct PortCounts {
        uint64_t miuAll = 0;
        uint64_t miuCut = 0;
    };
    std::map<uint16_t, PortCounts> lCounts;
    CaptureFile::Record lRecord;
    CaptureFrame::Datagram lDatagram;
    // What could not be taken, to name it when nothing else is there.
    uint64_t liuFragments = 0;
    uint64_t liuCut = 0;
    // A capture cut short is counted as far as it goes; the pass that
    // reads it says so.
    while (lFile.Read(&lRecord) == CaptureFile::Step::RECORD) {
        const CaptureFrame::Kind leKind =
            CaptureFrame::Parse(lFile.GetLink(), lRecord.mpData, lRecord.miuCaptured, &lDatagram);
        if (leKind == CaptureFrame::Kind::UDP && IsDcp(lDatagram)) {
            ++lCounts[lDatagram.mwDestinationPort].miuAll;
        } else if (leKind == CaptureFrame::Kind::CUT) {
            const uint64_t liuHeld = uint64_t(lRecord.mpData + lRecord.miuCaptured - lDatagram.mpPayload);
            CaptureFrame::Datagram lHead = lDatagram;
            lHead.miuLength = uint32_t(liuHeld < 2 ? liuHeld : 2);
            if (IsDcp(lHead)) {
                PortCounts& lPort = lCounts[lDatagram.mwDestinationPort];
                ++lPort.miuAll;
                ++lPort.miuCut;
            } else if (liuHeld < 2) {
                ++liuCut; // what it is cannot be told
            }
        } else if (leKind == CaptureFrame::Kind::FRAGMENT) {
            ++liuFragments;
        }
    }
    // The most datagrams; of equals, the lowest port.
    uint32_t liuBest = 0;
    PortCounts lBest;
    for (const auto& [lwPort, lPortCounts] : lCounts) {
        if (lPortCounts.miuAll > lBest.miuAll) {
            liuBest = lwPort;
            lBest = lPortCounts;
        }
    }
    if (lBest.miuAll == 0) {
        *apError = "it holds no UDP datagram that is DCP (AF or PF)";
        if (liuFragments != 0 || liuCut != 0) {
            auto lCount = [](uint64_t aiuCount, const char* apszOne, const char* apszMany) {
                return std::to_string(aiuCount) + " " + (aiuCount == 1 ? apszOne : apszMany);
            };
            std::string lWhy;
            if (liuFragments != 0)
                lWhy = lCount(liuFragments, "IPv4 fragment", "IPv4 fragments") + " (not put together again)";
            if (liuCut != 0)
                lWhy += (lWhy.empty() ? "" : " and ") +
                        lCount(liuCut, "UDP datagram", "UDP datagrams") + " cut short before its payload";
            *apError += "; it holds " + lWhy;
        }
        return false;
    }
    ciuSurveyedCut = lBest.miuCut;
    cwPort = uint16_t(liuBest);
    ciuSurveyed = lBest.miuAll;
    return true;
}

bool CaptureLayer::Open(const std::string& aPath, uint32_t aiuPort, std::string* apError)
{
    cwPort = uint16_t(aiuPort);
    if (aiuPort == 0 && !Survey(aPath, apError)) {
        cStatus = FILE_OPEN_FAILED;
        return false;
    }
    if (!cFile.OpenRead(aPath, apError)) {
        cStatus = FILE_OPEN_FAILED;
        return false;
    }
    if (cFile.GetLink() == CaptureFile::Link::OTHER) {
        *apError = LinkError(cFile);
        cStatus = FILE_OPEN_FAILED;
        return false;
    }
    return true;
}

Outcome CaptureLayer::Send(Packet* /*apPacket*/)
{
    return Fail(NOT_OPENED);
}

Outcome CaptureLayer::Receive(Packet* apPacket, uint32_t* /*apiuTimeout*/, uint32_t /*aiuIndex*/)
{
    if (cbEnded)
        return TIME_OUT;
    CaptureFile::Record lRecord;
    CaptureFrame::Datagram lDatagram;
    for (;;) {
        const CaptureFile::Step leStep = cFile.Read(&lRecord);
        if (leStep != CaptureFile::Step::RECORD) {
            if (leStep == CaptureFile::Step::BROKEN)
                cBroken = cFile.Error();
            cbEnded = true;
            cStatus = END_OF_FILE;
            return TIME_OUT;
        }
        ciuClockMicros.store(lRecord.miuMicros, std::memory_order_relaxed);
        const CaptureFrame::Kind leKind =
            CaptureFrame::Parse(cFile.GetLink(), lRecord.mpData, lRecord.miuCaptured, &lDatagram);
        if (leKind == CaptureFrame::Kind::FRAGMENT) {
            ++cCounters.miuFragments;
            continue;
        }
        if (leKind == CaptureFrame::Kind::OTHER || lDatagram.mwDestinationPort != cwPort)
            continue;
        ++ciuPortDatagrams;
        if (leKind == CaptureFrame::Kind::CUT) {
            ++cCounters.miuCut;
            continue;
        }
        ciuLastMicros = lRecord.miuMicros;
        Packet* lpReceive = cReceivePacket.get();
        const uint32_t liuN = lDatagram.miuLength;
        // The buffer holds the largest datagram there is.
        static_cast<void>(lpReceive->Replace(liuN, lDatagram.mpPayload));
        const uint8_t* lpcReceived = lpReceive->View().Data();
        cReceivedType[0] = liuN > 0 ? char(lpcReceived[0]) : 0;
        cReceivedType[1] = liuN > 1 ? char(lpcReceived[1]) : 0;
        cReceivedType[2] = 0;
        lpReceive->SetProtocol(ProtocolName::Of(cReceivedType));
        if (!IsThisTagRegistered(cReceivedType)) {
            ++cReceiveCounters.miuNotDcp;
            continue;
        }
        apPacket->ShareFrom(lpReceive);
        return SUCCESSFUL;
    }
}
