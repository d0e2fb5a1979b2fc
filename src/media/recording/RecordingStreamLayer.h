#pragma once

#include "networking/layers/Layer.h"
#include "networking/layers/ReceiveCounters.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class Packet;

// Bottom of the tools' stack for a recording of any length: reads the file
// once from start to end through a window of fixed size, finding its records
// with the file layer's scanner (a bad length is skipped up to the next
// record name, as there), and hands out one AF packet or PFT fragment per
// Receive. After the last record, or a record cut short by the end of the
// file, Receive answers FAILED with END_OF_FILE. Memory does not grow with
// the file. Each packet comes with the "time" item of its record, if the
// record has one.
class RecordingStreamLayer : public Layer {
public:
    // Bytes read from the file at a time.
    static constexpr uint32_t CHUNK_SIZE = 256 * 1024;
    // Room for the longest item the scanner takes for undamaged, with its
    // header and a chunk: a record is always seen whole before it is judged.
    static constexpr uint32_t WINDOW_SIZE = (1u << 20) + 64 + CHUNK_SIZE;

    RecordingStreamLayer();
    ~RecordingStreamLayer() override;

    // Opens a regular file. False with cStatus FILE_OPEN_FAILED and a reason
    // in *apError.
    bool Open(const std::string& aPath, std::string* apError);

    // Reading only.
    Outcome Send(Packet* apPacket) override;
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    bool Ended() const { return cbEnded; }
    // The "time" item of the record last handed out, in microseconds;
    // false when that record had none.
    bool LastTime(uint64_t* apiuMicros) const;
    // Packets handed out so far.
    uint64_t Delivered() const { return ciuDelivered; }

    // Records whose packet is neither AF nor PF.
    ReceiveCounters GetCounters() const override { return cCounters; }

private:
    // Keeps the bytes from cuPos on and reads more behind them. False on a
    // read error (cStatus set).
    bool Refill();
    Outcome End(int32_t aiStatus);

    std::FILE* cFile = nullptr;
    std::unique_ptr<uint8_t[]> cWindow;
    uint64_t cuFill = 0;   // bytes in the window
    uint64_t cuPos = 0;    // where the next record is looked for
    bool cbAtEnd = false;  // the window reaches the end of the file
    bool cbSearching = false; // after a damaged record: looking for a record name
    bool cbEnded = false;
    bool cbHasTime = false;
    uint64_t ciuTimeMicros = 0;
    uint64_t ciuDelivered = 0;
    std::unique_ptr<Packet> cReceivePacket;
    char cReceivedType[3] = {0, 0, 0};
    ReceiveCounters cCounters;
};
