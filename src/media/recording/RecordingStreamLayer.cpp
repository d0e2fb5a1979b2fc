#include "media/recording/RecordingStreamLayer.h"

#include "networking/wire/BigEndian.h"
#include "networking/transport/FileLayer.h"
#include "networking/transport/FileRecordScanner.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The record name is four bytes: a search that found none may resume three
// bytes before the end of what it saw.
constexpr uint64_t kNameTail = 3;

} // namespace

RecordingStreamLayer::RecordingStreamLayer()
    : cWindow(std::make_unique_for_overwrite<uint8_t[]>(WINDOW_SIZE))
    , cReceivePacket(std::make_unique<Packet>(FileLayer::MAX_PACKET_SIZE))
{
    static_assert(WINDOW_SIZE >= FileRecordScanner::MAX_ITEM_SIZE + 8 + CHUNK_SIZE);
    cHeaderSize = FileRecordScanner::RECORD_HEADER_SIZE;
    cMaxPacketSize = FileLayer::MAX_PACKET_SIZE;
}

RecordingStreamLayer::~RecordingStreamLayer()
{
    if (cFile != nullptr)
        std::fclose(cFile);
}

bool RecordingStreamLayer::Open(const std::string& aPath, std::string* apError)
{
    cFile = std::fopen(aPath.c_str(), "rb");
    if (cFile == nullptr) {
        *apError = std::strerror(errno);
        cStatus = FILE_OPEN_FAILED;
        return false;
    }
    // A device or a pipe may never end; a recording is a file.
    struct stat lInfo {};
    if (fstat(fileno(cFile), &lInfo) != 0 || !S_ISREG(lInfo.st_mode)) {
        *apError = "not a regular file";
        std::fclose(cFile);
        cFile = nullptr;
        cStatus = FILE_OPEN_FAILED;
        return false;
    }
    return true;
}

Outcome RecordingStreamLayer::Send(Packet* /*apPacket*/)
{
    return Fail(NOT_OPENED);
}

bool RecordingStreamLayer::LastTime(uint64_t* apiuMicros) const
{
    if (cbHasTime)
        *apiuMicros = ciuTimeMicros;
    return cbHasTime;
}

Outcome RecordingStreamLayer::End(int32_t aiStatus)
{
    cbEnded = true;
    return Fail(aiStatus);
}

bool RecordingStreamLayer::Refill()
{
    if (cuPos > 0) {
        std::memmove(cWindow.get(), cWindow.get() + cuPos, size_t(cuFill - cuPos));
        cuFill -= cuPos;
        cuPos = 0;
    }
    while (!cbAtEnd && cuFill < WINDOW_SIZE) {
        const size_t liuRead = std::fread(cWindow.get() + cuFill, 1, size_t(WINDOW_SIZE - cuFill), cFile);
        cuFill += liuRead;
        if (liuRead == 0) {
            if (std::ferror(cFile)) {
                cStatus = RECEIVE_FAILED;
                return false;
            }
            cbAtEnd = true;
        }
        // One read per call is enough unless it brought nothing new.
        if (liuRead > 0)
            break;
    }
    return true;
}

Outcome RecordingStreamLayer::Receive(Packet* apPacket, uint32_t* /*apiuTimeout*/, uint32_t /*aiuIndex*/)
{
    if (cbEnded || cFile == nullptr)
        return End(END_OF_FILE);
    for (;;) {
        const uint8_t* lpData = cWindow.get();
        if (cbSearching) {
            const uint64_t liuName = FileRecordScanner::FindRecordName(lpData, cuFill, cuPos);
            if (liuName < cuFill) {
                cuPos = liuName;
                cbSearching = false;
                continue;
            }
            // The file ends in what a damaged length spoiled.
            if (cbAtEnd)
                return End(END_OF_FILE);
            cuPos = cuFill > cuPos + kNameTail ? cuFill - kNameTail : cuPos;
            if (!Refill())
                return End(cStatus);
            continue;
        }

        FileRecordScanner::Found lFound;
        const uint64_t liuRecord = cuPos;
        const FileRecordScanner::Step leStep =
            FileRecordScanner::Next(lpData, cuFill, liuRecord, cbAtEnd, cMaxPacketSize, &lFound);
        switch (leStep) {
        case FileRecordScanner::Step::END:
            return End(END_OF_FILE);
        case FileRecordScanner::Step::MORE:
            if (cuPos == 0 && cuFill == WINDOW_SIZE) {
                // Cannot happen with the window's size; never loop on it.
                ++cuPos;
                cbSearching = true;
                continue;
            }
            if (!Refill())
                return End(cStatus);
            continue;
        case FileRecordScanner::Step::SKIP:
            cuPos = lFound.mNext;
            continue;
        case FileRecordScanner::Step::DAMAGED:
            if (lFound.mNext < cuFill) {
                cuPos = lFound.mNext;
                continue;
            }
            // No record name in the window after it: one may follow in the
            // rest of the file, unless this is the end (a record cut short
            // when it was written).
            if (cbAtEnd)
                return End(END_OF_FILE);
            // The scanner looked through the window already.
            cuPos = std::max(liuRecord + 1, cuFill > kNameTail ? cuFill - kNameTail : 0);
            cbSearching = true;
            continue;
        case FileRecordScanner::Step::PACKET:
            break;
        }

        cuPos = lFound.mNext;
        const uint32_t liuN = lFound.mLength;
        Packet* lpReceive = cReceivePacket.get();
        // The scanner keeps packets within the buffer's capacity.
        static_cast<void>(lpReceive->Replace(liuN, lpData + lFound.mPacket));
        const uint8_t* lpcReceived = lpReceive->View().Data();
        cReceivedType[0] = liuN > 0 ? char(lpcReceived[0]) : 0;
        cReceivedType[1] = liuN > 1 ? char(lpcReceived[1]) : 0;
        cReceivedType[2] = 0;
        lpReceive->SetProtocol(ProtocolName::Of(cReceivedType));
        if (!IsThisTagRegistered(cReceivedType)) {
            ++cCounters.miuNotDcp;
            continue;
        }
        // The packet follows the "time" item's 16 bytes when there is one.
        cbHasTime = lFound.mPacket == liuRecord + FileRecordScanner::RECORD_HEADER_SIZE;
        if (cbHasTime) {
            const uint8_t* lpTime = lpData + liuRecord + 16;
            ciuTimeMicros = uint64_t(ReadBigEndian32(lpTime)) * 1000000u + ReadBigEndian32(lpTime + 4) / 1000u;
        }
        ++ciuDelivered;
        apPacket->ShareFrom(lpReceive);
        return SUCCESSFUL;
    }
}
