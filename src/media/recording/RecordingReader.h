#pragma once

#include "networking/layers/ReceiveCounters.h"

#include <cstdint>
#include <memory>
#include <string>

class DiagnosticsSink;
class LayerStack;
class MDIUnit;
class RecordingStreamLayer;
class TAGPacket;

// Reads a recording of any length once, from its first record to its last,
// through the framework's receiving stack for files (StackBuilder's PFT
// layer with transport addressing, AF layer without sequence checks) over a
// layer that streams the file, pulled by the caller rather than by an
// interface task.
// The file name may have any length, blanks and colons.
class RecordingReader {
public:
    // The sink (a view) takes the messages of the reader's stack.
    explicit RecordingReader(DiagnosticsSink& aSink);
    RecordingReader();
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // abPft false reads bare AF packets only (as "dcp.file:" does);
    // PFT fragments are read in either mode. abCrc false accepts AF
    // packets without a CRC. Answers false with Status() set (10 when the
    // file cannot be opened) and the reason in *apError when given.
    bool Open(const std::string& aPath, bool abPft = true, bool abCrc = true, std::string* apError = nullptr);

    enum class Result { UNIT, OTHER, END };
    // The next TAG packet of the recording. UNIT: aUnit is a fresh MDI unit,
    // a view of the reader's buffer valid until the next call, not yet
    // parsed. OTHER: a TAG packet of another protocol (or one that is not
    // a TAG packet) was skipped. END: the pass is over.
    Result Next(std::unique_ptr<MDIUnit>& aUnit);

    int32_t Status() const { return ciStatus; }
    // The "time" item of the record that completed the unit last handed
    // out, in microseconds; false when it had none.
    bool UnitTime(uint64_t* apiuMicros) const;
    // AF packets delivered by the stack so far.
    uint32_t Packets() const { return ciuPackets; }
    // What the stack dropped so far, and why.
    ReceiveCounters Counters() const;

private:
    DiagnosticsSink* cDiagnostics;
    std::unique_ptr<LayerStack> cStack;
    // The stack's transport.
    RecordingStreamLayer* cpFile = nullptr;
    std::unique_ptr<TAGPacket> cTagPacket;
    int32_t ciStatus = 0;
    uint32_t ciuPackets = 0;
};
