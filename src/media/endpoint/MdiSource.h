#pragma once

#include "networking/layers/ReceiveCounters.h"
#include "media/capture/CaptureLayer.h"

#include <cstdint>
#include <memory>
#include <string>

class CaptureReader;
class DiagnosticsSink;
class DRMNetworkInterface;
class MDIUnit;
class OpenFailure;
class RecordingReader;

// Where the tools take MDI units from. A DCP address of a UDP transport
// ("dcp.udp.pft://any:9998") is a live feed, received through the stack of
// a receiving DRMNetworkInterface in the caller's thread. A file, given by its name or as a
// "dcp.file" address, is read once from start to end: a packet capture
// (pcap or pcapng, told by its first bytes, not its name) through the
// receiving stack of a live feed, anything else as a recording.
class MdiSource {
public:
    // The sink (a view) takes the messages of every stack the source builds.
    explicit MdiSource(DiagnosticsSink& aSink);
    MdiSource();
    ~MdiSource();
    MdiSource(const MdiSource&) = delete;
    MdiSource& operator=(const MdiSource&) = delete;

    enum class Kind { NONE, LIVE, RECORDING, CAPTURE };

    // The UDP port whose datagrams a capture is read for; 0 (the default)
    // takes the port with the most DCP datagrams. Before Open; a port given
    // for a source that is no capture fails the Open.
    void SetCapturePort(uint32_t aiuPort) { ciuCapturePort = aiuPort; }
    // aiuInterfaceIndex chooses the local interface for a multicast group.
    // False with a message in *apError.
    bool Open(const std::string& aSource, uint32_t aiuInterfaceIndex, std::string* apError);
    // The checks of Open that need nothing opened: a DCP address that does
    // not parse. False with the message Open would give.
    static bool Check(const std::string& aSource, std::string* apError);
    bool IsLive() const { return cLive != nullptr; }
    Kind GetKind() const { return ceKind; }
    // The time of the unit Next handed out last, in microseconds: its
    // record's "time" item, or the capture time of its last datagram.
    // False for a live feed (the caller times arrivals itself) and for a
    // record without a "time" item.
    bool UnitTime(uint64_t* apiuMicros) const;
    // A capture's port, and its DCP datagrams when it was chosen by count.
    uint16_t CapturePort() const;
    uint64_t SurveyedDatagrams() const;
    // Of those, the ones the capture cut short (its snap length).
    uint64_t SurveyedCut() const { return ciuSurveyedCut; }
    // Why a capture ended early; empty when it did not.
    std::string CaptureBroken() const;
    CaptureLayer::Counters CaptureCounters() const;
    // The file a recording source names; empty for a live feed or an
    // address that does not parse.
    static std::string RecordingPath(const std::string& aSource);
    // Why a file that yielded no unit is no recording (or, for a capture,
    // holds no feed on its port), given how many malformed units it held.
    std::string NoUnitReason(const std::string& aSource, uint64_t aiuMalformed) const;
    // "no unit arrived at ADDRESS in N s", for a live feed watched for
    // aiuMicros that gave no unit (aiuMalformed dropped ones are named).
    static std::string NoArrivalReason(const std::string& aSource, uint64_t aiuMicros, uint64_t aiuMalformed);

    enum class Result { UNIT, MALFORMED, TIMEOUT, END };
    // UNIT: aUnit is a fresh MDI unit whose Parse succeeded (a view valid
    // until the next call). MALFORMED: a TAG packet that is no valid MDI
    // unit was dropped; *apiError tells why (an MDI unit error code, or 0
    // when it was no "DMDI" packet at all). TIMEOUT: nothing within
    // aiuTimeoutMs (live only). END: the recording has been read. The unit
    // aUnit held is given up; a live feed makes the next one in its place
    // (after TIMEOUT aUnit holds it empty), so a caller that passes the same
    // pointer each time costs no allocation per unit.
    Result Next(std::unique_ptr<MDIUnit>& aUnit, uint32_t aiuTimeoutMs, int32_t* apiError);

    // The first unit, before a destination is opened for it: waits for a
    // live feed until aiuDeadline (monotonic microseconds, 0: none) or
    // until apStopped answers true (null: never), and reads a file up to
    // its first valid unit. False with the reason in *apError when there
    // is none (NoUnitReason, NoArrivalReason). *apiuMalformed counts the
    // malformed units passed over; aiuStart is when the watch began.
    bool First(std::unique_ptr<MDIUnit>& aUnit, uint64_t aiuStart, uint64_t aiuDeadline, bool (*apStopped)(),
               uint64_t* apiuMalformed, std::string* apError);

    // Stops the live interface's task and releases the stack.
    void Close();

    // What the receiving stack dropped so far, and why; after Close, what
    // it dropped in all.
    ReceiveCounters Counters() const;

private:
    DiagnosticsSink* cDiagnostics;
    // The live interface's sink: it outlives the interface.
    std::unique_ptr<OpenFailure> cFailure;
    uint32_t ciuCapturePort = 0;
    // As given to Open, for the messages.
    std::string cSourceName;
    Kind ceKind = Kind::NONE;
    ReceiveCounters cClosedCounters;
    CaptureLayer::Counters cClosedCaptureCounters;
    std::string cClosedBroken;
    uint16_t cwCapturePort = 0;
    uint64_t ciuSurveyed = 0;
    uint64_t ciuSurveyedCut = 0;
    std::unique_ptr<DRMNetworkInterface> cLive;
    std::unique_ptr<RecordingReader> cRecording;
    std::unique_ptr<CaptureReader> cCapture;
};
