#include "networking/FileLayer.h"

#include "networking/BigEndian.h"
#include "networking/FileRecordScanner.h"
#include "networking/Packet.h"
#include "networking/StatusCodes.h"
#include "rtos/TaskWait.h"

#include <cstring>

#include <sys/types.h>
#include <unistd.h>

FileLayer::FileLayer()
    : cReceivePacket(std::make_unique<Packet>(MAX_PACKET_SIZE))
    , cImage(std::make_unique<uint8_t[]>(MAX_FILE_SIZE))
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
    if (cFile != nullptr) {
        std::fclose(cFile);
        cFile = nullptr;
    }
}

void FileLayer::CloseFile()
{
    // Closing at once (rather than at program end) is what guarantees that
    // every record written so far is in the file when this returns.
    CloseHandle();
    cOpen = 0;
}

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
        cFile = apszName != nullptr ? std::fopen(apszName, "wb") : nullptr;
        // Unbuffered: each record is one write, so a full disk fails the
        // send of the packet it hits, not a later one or none at all.
        if (cFile != nullptr)
            std::setvbuf(cFile, nullptr, _IONBF, 0);
    } else {
        cFile = apszName != nullptr ? std::fopen(apszName, "rb") : nullptr;
    }
    if (cFile == nullptr) {
        Diagnostics().Say("\n\tUnable to open MDI file\n");
        cStatus = FILE_OPEN_FAILED;
        return FAILED;
    }
    if (aiuRecord == 1) {
        cOpen = 1;
        return SUCCESSFUL;
    }

    long llLength = -1;
    if (std::fseek(cFile, 0, SEEK_END) == 0)
        llLength = std::ftell(cFile);
    if (llLength > long(MAX_FILE_SIZE)) {
        Diagnostics().Say("MDI file size (%ld) is too big.\n", llLength);
        CloseHandle();
        cFileSize = 0;
        cStatus = FILE_OPEN_FAILED;
        return FAILED;
    }
    size_t liuRead = 0;
    if (llLength > 0 && std::fseek(cFile, 0, SEEK_SET) == 0)
        liuRead = std::fread(cImage.get(), 1, size_t(llLength), cFile);
    CloseHandle();
    // A length that cannot be told (-1) counts as a file that cannot be read whole.
    if (llLength < 0 || liuRead < size_t(llLength)) {
        Diagnostics().Say("MDI file size (%ld) is too big.\n", llLength);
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
        if (!TaskWait::Sleep(liuPause))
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
        cReceivedType[0] = liuN > 0 ? char(lpReceive->cBuffer[0]) : 0;
        cReceivedType[1] = liuN > 1 ? char(lpReceive->cBuffer[1]) : 0;
        cReceivedType[2] = 0;
        lpReceive->cProtocol.Assign(cReceivedType);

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
    if (cOpen != 1 || cFile == nullptr) {
        return Fail(FILE_WRITE_FAILED);
    }

    const uint8_t* lpBytes = apPacket->cBuffer;
    const uint32_t liuSize = apPacket->cSize;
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
        const long llAt = std::ftell(cFile);
        cFrameStart = llAt >= 0 ? llAt : cFrameStart;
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
    if (std::fwrite(cRecord.data(), 1, liuRecordSize, cFile) != liuRecordSize) {
        // No record may follow a cut one, and a frame is kept whole or not
        // at all: the file ends after the last complete frame, and the
        // layer writes nothing more.
        if (ftruncate(fileno(cFile), off_t(cFrameStart)) != 0) {
            // A device or a pipe keeps what it took.
        }
        CloseFile();
        return Fail(FILE_WRITE_FAILED);
    }
    return SUCCESSFUL;
}
