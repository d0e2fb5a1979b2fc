#include "networking/transport/FileLayer.h"

#include "networking/wire/BigEndian.h"
#include "networking/transport/FileRecordScanner.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

FileLayer::FileLayer()
    : cReceivePacket(std::make_unique<Packet>(MAX_PACKET_SIZE))
{
    cHeaderSize = RECORD_HEADER_SIZE;
    cMaxPacketSize = MAX_PACKET_SIZE;
}

FileLayer::~FileLayer()
{
    CloseFile();
}

void FileLayer::CloseHandle()
{
    if (ciFile >= 0) {
        ::close(ciFile);
        ciFile = -1;
    }
}

void FileLayer::CloseFile()
{
    // Closing at once (rather than at program end) is what guarantees that
    // every record written so far is in the file when this returns.
    CloseHandle();
    cOpen = 0;
}

namespace {

// Reads aiuSize bytes from the start of the file; the count read, which is
// short only at an early end or an error.
size_t ReadWhole(int aiFile, uint8_t* apBuffer, size_t aiuSize)
{
    size_t liuDone = 0;
    while (liuDone < aiuSize) {
        const ssize_t llRead = ::pread(aiFile, apBuffer + liuDone, aiuSize - liuDone, off_t(liuDone));
        if (llRead < 0 && errno == EINTR)
            continue;
        if (llRead <= 0)
            break;
        liuDone += size_t(llRead);
    }
    return liuDone;
}

// Writes all of it; false at the first failed write.
bool WriteAll(int aiFile, const uint8_t* apBytes, size_t aiuSize)
{
    while (aiuSize > 0) {
        const ssize_t llWritten = ::write(aiFile, apBytes, aiuSize);
        if (llWritten < 0 && errno == EINTR)
            continue;
        if (llWritten <= 0)
            return false;
        apBytes += llWritten;
        aiuSize -= size_t(llWritten);
    }
    return true;
}

} // namespace

Outcome FileLayer::OpenFile(const char* apszName, uint32_t aiuRecord, int32_t ainFrameLimit)
{
    if (cOpen == 1)
        CloseFile();
    // A reading layer never keeps its handle; a recording one left by a
    // failed write is closed here as well.
    CloseHandle();
    cReadOffset = 0;
    cFileSize = 0;

    if (aiuRecord == 1) {
        cFrameLimit = ainFrameLimit;
        cFrameCount = 0;
        cFrameStart = 0;
        cWriteOffset = 0;
        // Each record is one write of its own, so a full disk fails the
        // send of the packet it hits, not a later one or none at all.
        ciFile = apszName != nullptr ? ::open(apszName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    } else {
        ciFile = apszName != nullptr ? ::open(apszName, O_RDONLY | O_CLOEXEC) : -1;
        // A folder opens for reading here, but is no file to play.
        struct stat lInfo {};
        if (ciFile >= 0 && ::fstat(ciFile, &lInfo) == 0 && S_ISDIR(lInfo.st_mode)) {
            CloseHandle();
        }
    }
    if (ciFile < 0) {
        Diagnostics().Say("\n\tUnable to open MDI file\n");
        cStatus = FILE_OPEN_FAILED;
        return FAILED;
    }
    if (aiuRecord == 1) {
        cOpen = 1;
        return SUCCESSFUL;
    }

    const off_t llLength = ::lseek(ciFile, 0, SEEK_END);
    if (llLength > off_t(MAX_FILE_SIZE)) {
        Diagnostics().Say("MDI file size (%ld) is too big.\n", long(llLength));
        CloseHandle();
        cFileSize = 0;
        cStatus = FILE_OPEN_FAILED;
        return FAILED;
    }
    size_t liuRead = 0;
    if (llLength > 0) {
        // Only what the file needs, and not cleared: every byte is read over.
        if (uint32_t(llLength) > ciuImageCapacity) {
            cImage = std::make_unique_for_overwrite<uint8_t[]>(size_t(llLength));
            ciuImageCapacity = uint32_t(llLength);
        }
        liuRead = ReadWhole(ciFile, cImage.get(), size_t(llLength));
    }
    CloseHandle();
    // A length that cannot be told (-1) counts as a file that cannot be read whole.
    if (llLength < 0 || liuRead < size_t(llLength)) {
        Diagnostics().Say("MDI file size (%ld) is too big.\n", long(llLength));
        cFileSize = 0;
        cStatus = FILE_OPEN_FAILED;
        return FAILED;
    }
    cFileSize = int32_t(llLength);
    cOpen = 1;
    return SUCCESSFUL;
}

Outcome FileLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t /*aiuIndex*/)
{
    if (apiuTimeout != nullptr && *apiuTimeout != 0) {
        uint32_t liuPause = *apiuTimeout;
        *apiuTimeout = 0;
        // Cut short because the task is being suspended or deleted: hand
        // nothing up so the task can unwind to its check point.
        if (!cpClock->SleepForMs(liuPause))
            return TIME_OUT;
    }

    if (cFileSize < int32_t(RECORD_HEADER_SIZE)) {
        Diagnostics().Say("MDI File is too short (%d).\n", cFileSize);
        return FAILED;
    }

    const uint64_t liuFileSize = uint64_t(cFileSize);
    const uint8_t* lpImage = cImage.get();
    // Offsets only grow within a pass, so going back to the start twice in
    // one call means a whole pass from the start delivered nothing, and
    // every later pass would deliver nothing as well.
    int liWraps = 0;

    for (;;) {
        if (uint64_t(cReadOffset) + RECORD_HEADER_SIZE > liuFileSize) {
            cReadOffset = 0;
            if (++liWraps >= 2) {
                Diagnostics().Say("MDI File doesn't contain any AF or PF packet.\n");
                return FAILED;
            }
        }

        const uint64_t liuR = uint64_t(cReadOffset);
        std::memcpy(cRecordHeader, lpImage + liuR, RECORD_HEADER_SIZE);
        FileRecordScanner::Found lFound;
        const FileRecordScanner::Step leStep =
            FileRecordScanner::Next(lpImage, liuFileSize, liuR, true, cMaxPacketSize, &lFound);
        if (leStep == FileRecordScanner::Step::END) {
            cReadOffset = cFileSize;
            continue;
        }
        if (leStep == FileRecordScanner::Step::SKIP) {
            cReadOffset = int32_t(lFound.mNext);
            continue;
        }
        if (leStep == FileRecordScanner::Step::DAMAGED) {
            if (lFound.mNext < liuFileSize) {
                // A bad length hides nothing: reading goes on at the next
                // record name.
                cReadOffset = int32_t(lFound.mNext);
                continue;
            }
            // The file ends inside this record: cut short when it was
            // written. The next pass starts from the beginning.
            cReadOffset = 0;
            if (liuR == 0) {
                Diagnostics().Say("MDI File doesn't contain at least one AF packet.\n");
                return FAILED;
            }
            cStatus = END_OF_FILE;
            return TIME_OUT;
        }

        const uint32_t liuN = lFound.mLength;
        Packet* lpReceive = cReceivePacket.get();
        // The scanner keeps packets within the buffer's capacity.
        static_cast<void>(lpReceive->Replace(liuN, lpImage + lFound.mPacket));
        cReadOffset = int32_t(lFound.mNext);
        // A packet shorter than two bytes has no type: it matches no tag.
        const uint8_t* lpcReceived = lpReceive->View().Data();
        cReceivedType[0] = liuN > 0 ? char(lpcReceived[0]) : 0;
        cReceivedType[1] = liuN > 1 ? char(lpcReceived[1]) : 0;
        cReceivedType[2] = 0;
        lpReceive->SetProtocol(ProtocolName::Of(cReceivedType));

        if (IsThisTagRegistered(cReceivedType)) {
            apPacket->ShareFrom(lpReceive);
            return SUCCESSFUL;
        }
        ++cCounters.miuNotDcp;
    }
}

Outcome FileLayer::Send(Packet* apPacket)
{
    if (cFrameCount >= cFrameLimit) {
        return Fail(END_OF_FILE);
    }
    // Reading layers and layers whose file is gone have nowhere to write.
    if (cOpen != 1 || ciFile < 0) {
        return Fail(FILE_WRITE_FAILED);
    }

    const ByteView lBytes = apPacket->View();
    const uint8_t* lpBytes = lBytes.Data();
    const uint32_t liuSize = lBytes.Size();
    // AF packets carry SEQ at bytes 6-7, PFT fragments Pseq at bytes 2-3;
    // a packet too short for it counts as sequence 0.
    const uint32_t liuSeqAt = (liuSize > 0 && lpBytes[0] == 'A') ? 6 : 2;
    uint16_t liwSequence = 0;
    if (liuSize >= liuSeqAt + 2)
        liwSequence = ReadBigEndian16(lpBytes + liuSeqAt);

    if (liwSequence != cLastSequence) {
        cLastSequence = liwSequence;
        cFrameCount += 1;
        if (cFrameCount == cFrameLimit) {
            CloseFile();
            return Fail(END_OF_FILE);
        }
        cFrameStart = cWriteOffset;
    }

    const int64_t llTimeMs = int64_t(cFrameCount) * FRAME_DURATION_MS;
    std::memcpy(cRecordHeader + 0, "fio_", 4);
    WriteBigEndian32(cRecordHeader + 4, uint32_t(192 + 8 * uint64_t(liuSize)));
    std::memcpy(cRecordHeader + 8, "time", 4);
    WriteBigEndian32(cRecordHeader + 12, 64);
    WriteBigEndian32(cRecordHeader + 16, uint32_t(llTimeMs / 1000));
    WriteBigEndian32(cRecordHeader + 20, uint32_t((llTimeMs % 1000) * 1000000));
    std::memcpy(cRecordHeader + 24, "afpf", 4);
    WriteBigEndian32(cRecordHeader + 28, uint32_t(8 * uint64_t(liuSize)));

    const size_t liuRecordSize = RECORD_HEADER_SIZE + size_t(liuSize);
    cRecord.resize(liuRecordSize);
    std::memcpy(cRecord.data(), cRecordHeader, RECORD_HEADER_SIZE);
    if (liuSize > 0)
        std::memcpy(cRecord.data() + RECORD_HEADER_SIZE, lpBytes, liuSize);
    if (!WriteAll(ciFile, cRecord.data(), liuRecordSize)) {
        // No record may follow a cut one, and a frame is kept whole or not
        // at all: the file ends after the last complete frame, and the
        // layer writes nothing more.
        if (::ftruncate(ciFile, off_t(cFrameStart)) != 0) {
            // A device or a pipe keeps what it took.
        }
        CloseFile();
        return Fail(FILE_WRITE_FAILED);
    }
    cWriteOffset += long(liuRecordSize);
    return SUCCESSFUL;
}
