#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CaptureWriterLayer;
class DiagnosticsSink;
class DRMNetworkInterface;
class LayerStack;
class OpenFailure;
class Packet;

// Where the tools send MDI units: any DCP address, through a sending
// DRMNetworkInterface. To a network its task sends: the interface's Send
// only queues, and drops what does not fit its FIFO, so this class waits
// for room first and no unit is lost between the caller and the stack. A
// recording is written through the interface's stack in the caller's
// thread.
//
// A capture destination (see CaptureAddress) is a sending stack of the
// caller's own: StackBuilder's AF and PFT layers, set up as for a UDP
// destination, over a layer that writes the datagrams into a pcap file,
// passed each unit at once.
class MdiSink {
public:
    // The sink (a view) takes the messages of every stack the sink builds.
    explicit MdiSink(DiagnosticsSink& aSink);
    MdiSink();
    ~MdiSink();
    MdiSink(const MdiSink&) = delete;
    MdiSink& operator=(const MdiSink&) = delete;

    // False with a message in *apError. abZeroUnlimited: a record limit of
    // 0 in a file address means no limit (for a source that ends by
    // itself); otherwise it is refused.
    bool Open(const std::string& aAddress, std::string* apError, bool abZeroUnlimited = false);
    // What Open checks before it opens anything: the address parses, and a
    // file address records at least one unit unless 0 means no limit.
    static bool Check(const std::string& aAddress, std::string* apError, bool abZeroUnlimited = false);
    // The address a destination given on a command line stands for: a DCP
    // address or a capture as it is, any other text the name of a
    // recording without a limit (dcp.file.pft:NAME:0:0). False with a
    // message in *apError for a name no file address can hold.
    static bool Destination(const std::string& aGiven, std::string* apAddress, std::string* apError);
    // A unit of aiuUnitBytes goes out whole to aAddress: false with a
    // message in *apError where an AF packet of it is larger than one
    // datagram and the address does not cut packets into PFT fragments.
    static bool Fits(const std::string& aAddress, uint32_t aiuUnitBytes, std::string* apError);
    // What a status a send answered means for the operator, in words;
    // empty where the status name says it all.
    static std::string SendFailureCause(int32_t aiStatus);
    // The file an address writes to (a recording or a capture); empty for
    // a network destination or an address that does not parse.
    static std::string OutputPath(const std::string& aAddress);

    bool IsFile() const { return cbFile; }
    bool IsCapture() const { return cCaptureStack != nullptr; }
    // The record limit of a file address (the first number after the
    // name); 0 when there is none.
    int32_t RecordLimit() const { return ciRecordLimit; }
    // File name of a file address.
    const std::string& FileName() const { return cFileName; }
    // A capture destination: when the next unit goes out, in microseconds
    // since 1970. Without it a unit goes out at the calendar time of its
    // Send (never before the one before has all gone).
    void SetUnitTime(uint64_t aiuMicros);

    // Queues one unit, waiting while the send FIFO is full. Answers the
    // status the sending task recorded since the last call (0: none); a
    // failure is usually that of an earlier unit. A recording takes the
    // unit at once and answers for it.
    int32_t Send(Packet* apUnit);
    // Waits until every queued unit has been passed down the stack, then
    // answers the status recorded meanwhile (0: none).
    int32_t Drain();
    // Drains, stops the interface and releases the stack, which completes
    // a recording file.
    int32_t Close();

    // Units passed down the stack whole: really sent, or really in the
    // file. Counts to the end after Close.
    uint64_t UnitsWritten() const;

private:
    // The options of a UDP destination (or of the one a capture stands
    // for) all read; false with the reason in *apError.
    static bool CheckOptions(const std::string& aGiven, const std::string& aUdpAddress, std::string* apError);
    bool OpenCapture(const std::string& aAddress, std::string* apError);

    DiagnosticsSink* cDiagnostics;
    // The interface's sink: it outlives the interface.
    std::unique_ptr<OpenFailure> cFailure;
    std::unique_ptr<DRMNetworkInterface> cInterface;
    bool cbFile = false;
    int32_t ciRecordLimit = 0;
    std::string cFileName;
    // A failure read while waiting, kept for the caller.
    int32_t ciPending = 0;
    // Units written by interfaces already closed.
    uint64_t ciuWrittenBefore = 0;
    std::unique_ptr<LayerStack> cCaptureStack;
    // The capture stack's transport.
    CaptureWriterLayer* cpCapture = nullptr;
    bool cbUnitTimeSet = false;
    uint64_t ciuCaptureWritten = 0;
};
