#pragma once

#include "networking/wire/StackFlags.h"
#include "rtos/MonotonicClock.h"
#include "networking/wire/Outcome.h"

#include "networking/layers/Layer.h"
#include "networking/layers/ReceiveCounters.h"

#include <cstdint>
#include <memory>
#include <vector>

class Packet;

// Bottom of a stack whose address names a file. Reading, it loads a
// recorded MDI file whole and hands out its AF packets and PFT fragments one
// per Receive, starting again at the beginning after the last record.
// A record with a bad length is skipped up to the next record name, so it
// hides none of the records after it. Recording, it writes every packet
// handed down as a timestamped "fio_" record until the frame limit is
// reached. A failed write (a full disk) fails that packet's send, cuts the
// file back to its last complete frame and ends the recording.
class FileLayer : public Layer {
public:
    // Largest file that is loaded for reading.
    static constexpr uint32_t MAX_FILE_SIZE = 524288;
    // Largest packet a record may hold.
    static constexpr uint32_t MAX_PACKET_SIZE = 4968;
    // "fio_" item header, "time" item with its 8-byte value, "afpf" item header.
    static constexpr uint32_t RECORD_HEADER_SIZE = 32;
    // Every frame is one DRM transmission frame long.
    static constexpr uint32_t FRAME_DURATION_MS = 400;

    FileLayer();
    ~FileLayer() override;

    // aiuRecord 1 records into a new (or emptied) file, 0 loads the file for
    // reading. ainFrameLimit applies to recording only. Result 1, or 0 with
    // cStatus set.
    Outcome OpenFile(const char* apszName, uint32_t aiuRecord, int32_t ainFrameLimit);
    // SENDING records, RECEIVING loads the file for reading.
    Outcome OpenFile(const char* apszName, Direction aeDirection, int32_t ainFrameLimit)
    {
        return OpenFile(apszName, aeDirection == Direction::SENDING ? 1u : 0u, ainFrameLimit);
    }
    // Marks the layer closed; a recording file is flushed and closed here.
    void CloseFile();

    Outcome Send(Packet* apPacket) override;
    // *apiuTimeout is a pause taken before reading; it is reset to 0 so the
    // layers above, which pass the same value, pause only once per call.
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    // The recording's descriptor; a reading layer never keeps one.
    int ciFile = -1;
    uint32_t cOpen = 0;
    std::unique_ptr<Packet> cReceivePacket;
    char cReceivedType[3] = {0, 0, 0};
    uint8_t cRecordHeader[RECORD_HEADER_SIZE] = {};
    int32_t cFrameLimit = 10;
    int32_t cFrameCount = 0;
    uint16_t cLastSequence = 0;
    int32_t cFileSize = 0;
    int32_t cReadOffset = 0;
    // The loaded file, as large as the largest file loaded so far.
    std::unique_ptr<uint8_t[]> cImage;
    uint32_t ciuImageCapacity = 0;
    // Recording: where the frame being written began, how far the file has
    // been written (kept here, so no record costs a seek), and one record's
    // bytes.
    long cFrameStart = 0;
    long cWriteOffset = 0;
    std::vector<uint8_t> cRecord;

    // Records whose packet is neither AF nor PF.
    ReceiveCounters GetCounters() const override { return cCounters; }

    // The clock the pause before a read is taken on (the host's unless
    // set); it must outlive the layer.
    void SetClock(MonotonicClock& aClock) { cpClock = &aClock; }

private:
    ReceiveCounters cCounters;
    MonotonicClock* cpClock = &MonotonicClock::Host();
    void CloseHandle();
};
