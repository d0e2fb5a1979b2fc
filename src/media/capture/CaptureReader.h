#pragma once

#include "networking/layers/ReceiveCounters.h"
#include "media/capture/CaptureLayer.h"

#include <cstdint>
#include <memory>
#include <string>

class ArrivalTapLayer;
class DiagnosticsSink;
class LayerStack;
class MDIUnit;
class MonotonicClock;
class TAGPacket;

// Reads the DCP feed of one UDP port of a packet capture (pcap or pcapng)
// once, through StackBuilder's receiving stack of a live feed (PFT layer,
// AF layer with its sequence checks and reorder window) over a layer that
// hands out the capture's datagrams, pulled by the caller. While it is
// open, packets in flight in every PFT layer of the process age by the
// capture's clock, not the host's: the capture is read far faster than it
// was made.
class CaptureReader {
public:
    // The sink (a view) takes the messages of the reader's stack.
    explicit CaptureReader(DiagnosticsSink& aSink);
    CaptureReader();
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // aiuPort 0 chooses the port with the most DCP datagrams. abPft false
    // takes bare AF packets only; abCrc false accepts AF packets without a
    // CRC. False with the reason in *apError.
    bool Open(const std::string& aPath, uint32_t aiuPort, bool abPft, bool abCrc, std::string* apError);

    enum class Result { UNIT, OTHER, END };
    // As RecordingReader::Next.
    Result Next(std::unique_ptr<MDIUnit>& aUnit);

    // The capture time of the datagram that completed the last unit's AF
    // packet (also when the AF layer held it back behind a gap).
    uint64_t UnitMicros() const { return ciuUnitMicros; }
    uint16_t Port() const { return cpCapture != nullptr ? cpCapture->Port() : 0; }
    // DCP datagrams the first pass found for the port (0 when given).
    uint64_t SurveyedDatagrams() const { return cpCapture != nullptr ? cpCapture->SurveyedDatagrams() : 0; }
    // Of those, the ones the capture cut short.
    uint64_t SurveyedCut() const { return cpCapture != nullptr ? cpCapture->SurveyedCut() : 0; }
    // Why the capture ended early, empty when it did not.
    std::string Broken() const { return cpCapture != nullptr ? cpCapture->Broken() : std::string(); }
    CaptureLayer::Counters CaptureCounters() const;
    ReceiveCounters Counters() const;

private:
    DiagnosticsSink* cDiagnostics;
    // The capture's time for the stack's PFT layer; outlives the stack.
    std::unique_ptr<MonotonicClock> cClock;
    std::unique_ptr<LayerStack> cStack;
    // The stack's transport and tap.
    CaptureLayer* cpCapture = nullptr;
    ArrivalTapLayer* cpTap = nullptr;
    std::unique_ptr<TAGPacket> cTagPacket;
    uint64_t ciuUnitMicros = 0;
    bool cbGaveUp = false;
};
