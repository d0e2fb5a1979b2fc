// A packet capture as the tools read it: the input is the capture file
// (pcap or pcapng, as libpcap takes it). Its frames are taken apart under
// every link type, then the capture is read through the receiving stack of
// a live feed, once for the port with the most DCP datagrams and once for a
// port given.

#include "FuzzSupport.h"

#include "host/CaptureFile.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/TAGPacket.h"
#include "media/capture/CaptureFrame.h"
#include "media/capture/CaptureReader.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

const char* const FILE_NAME = "capture.pcap";

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

bool WriteImage(const uint8_t* apData, size_t aiSize)
{
    std::FILE* lpFile = std::fopen(FILE_NAME, "wb");
    if (lpFile == nullptr)
        return false;
    bool lbOk = aiSize == 0 || std::fwrite(apData, 1, aiSize, lpFile) == aiSize;
    return std::fclose(lpFile) == 0 && lbOk;
}

void ParseFrames()
{
    CaptureFile lFile;
    std::string lError;
    if (!lFile.OpenRead(FILE_NAME, &lError))
        return;
    static const CaptureFile::Link kLinks[] = {
        CaptureFile::Link::ETHERNET, CaptureFile::Link::LINUX_SLL, CaptureFile::Link::LINUX_SLL2,
        CaptureFile::Link::NULL_HOST, CaptureFile::Link::LOOP,     CaptureFile::Link::RAW_IP,
    };
    CaptureFile::Record lRecord;
    for (int i = 0; i < 1000 && lFile.Read(&lRecord) == CaptureFile::Step::RECORD; ++i) {
        for (CaptureFile::Link leLink : kLinks) {
            CaptureFrame::Datagram lDatagram;
            if (CaptureFrame::Parse(leLink, lRecord.mpData, lRecord.miuCaptured, &lDatagram) ==
                CaptureFrame::Kind::UDP) {
                Check(lDatagram.mpPayload >= lRecord.mpData);
                Check(lDatagram.mpPayload + lDatagram.miuLength <= lRecord.mpData + lRecord.miuCaptured);
                FuzzTouch(lDatagram.mpPayload, lDatagram.miuLength);
            }
        }
    }
}

void ReadStack(uint32_t aiuPort)
{
    CaptureReader lReader;
    std::string lError;
    if (!lReader.Open(FILE_NAME, aiuPort, true, true, &lError))
        return;
    std::unique_ptr<MDIUnit> lpUnit;
    // Every unit takes at least one record of the capture, which holds far
    // fewer than this: a reader that does not end is a fault.
    for (int i = 0;; ++i) {
        Check(i < 100000);
        CaptureReader::Result leResult = lReader.Next(lpUnit);
        if (leResult == CaptureReader::Result::END)
            break;
        if (leResult != CaptureReader::Result::UNIT)
            continue;
        FuzzTouch(lpUnit->View().Data(), lpUnit->GetSize());
        FuzzDeliverUnit(*lpUnit);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (!WriteImage(apData, aiSize))
        return 0;
    ParseFrames();
    ReadStack(0);
    ReadStack(9998);
    return 0;
}
