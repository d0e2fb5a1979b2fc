#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DRMNetworkInterface;
class Packet;

// Where the tools send MDI units: any DCP address, through a sending
// DRMNetworkInterface and its task. The interface's Send only queues, and
// drops what does not fit its FIFO; this class waits for room first, so no
// unit is lost between the caller and the stack.
class MdiSink {
public:
    MdiSink();
    ~MdiSink();
    MdiSink(const MdiSink&) = delete;
    MdiSink& operator=(const MdiSink&) = delete;

    // False with a message in *apError.
    bool Open(const std::string& aAddress, std::string* apError);
    // What Open checks before it opens anything: the address parses, and a
    // file address records at least one unit.
    static bool Check(const std::string& aAddress, std::string* apError);

    bool IsFile() const { return cbFile; }
    // The record limit of a file address (the first number after the name).
    int32_t RecordLimit() const { return ciRecordLimit; }
    // File name of a file address.
    const std::string& FileName() const { return cFileName; }

    // Queues one unit, waiting while the send FIFO is full. Answers the
    // status the sending task recorded since the last call (0: none); a
    // failure is usually that of an earlier unit.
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
    std::unique_ptr<DRMNetworkInterface> cInterface;
    bool cbFile = false;
    int32_t ciRecordLimit = 0;
    std::string cFileName;
    // A failure read while waiting, kept for the caller.
    int32_t ciPending = 0;
    // Units written by interfaces already closed.
    uint64_t ciuWrittenBefore = 0;
};
