#pragma once

#include "networking/wire/Outcome.h"

#include <cstdint>
#include <memory>
#include <string>

class CaptureReader;
class DiagnosticsSink;
class MDIUnit;

// A packet capture (pcap or pcapng) played as a recording: the MDI units of
// the DCP feed of one UDP port, the port the tools choose (the one with the
// most DCP datagrams), in capture order; after its last unit the capture is
// read again from its start, as a recording loops. The reading happens in
// the caller's thread: the capture is parsed as fast as units are taken.
class CapturePlayback {
public:
    // The sink (a view) takes the messages of the reading stack.
    explicit CapturePlayback(DiagnosticsSink& aSink);
    ~CapturePlayback();
    CapturePlayback(const CapturePlayback&) = delete;
    CapturePlayback& operator=(const CapturePlayback&) = delete;

    // Opens the capture and reads up to its first unit. False with the
    // reason in *apError: no DCP feed in it, or none of its units an MDI
    // unit.
    bool Open(const std::string& aPath, std::string* apError);
    uint16_t Port() const { return cwPort; }

    // SUCCESSFUL with apUnit a view valid until the next call; FAILED when
    // the capture cannot be read again, with the reason in Error().
    Outcome Next(MDIUnit* apUnit);
    const std::string& Error() const { return cError; }

    // The units one pass of the capture yields, read by a reader of its
    // own (0 when it cannot be read).
    static uint64_t CountUnits(const std::string& aPath, DiagnosticsSink& aSink);

private:
    // Reads until the next MDI unit of this pass; false at the pass's end.
    bool ReadUnit();
    bool Restart(std::string* apError);

    DiagnosticsSink& cSink;
    std::string cPath;
    uint16_t cwPort = 0;
    std::unique_ptr<CaptureReader> cReader;
    std::unique_ptr<MDIUnit> cUnit;
    bool cbHeld = false;
    std::string cError;
};
