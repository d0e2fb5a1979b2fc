#pragma once

#include "networking/ReceiveCounters.h"

#include <cstdint>
#include <memory>
#include <string>

class DRMNetworkInterface;
class MDIUnit;
class RecordingReader;

// Where the tools take MDI units from. A DCP address of a UDP transport
// ("dcp.udp.pft://any:9998") is a live feed, received by a receiving
// DRMNetworkInterface with its own task. A recording, given as a plain
// file name or as a "dcp.file" address, is read once from start to end.
class MdiSource {
public:
    MdiSource();
    ~MdiSource();
    MdiSource(const MdiSource&) = delete;
    MdiSource& operator=(const MdiSource&) = delete;

    // aiuInterfaceIndex chooses the local interface for a multicast group.
    // False with a message in *apError.
    bool Open(const std::string& aSource, uint32_t aiuInterfaceIndex, std::string* apError);
    bool IsLive() const { return cLive != nullptr; }
    // The file a recording source names; empty for a live feed or an
    // address that does not parse.
    static std::string RecordingPath(const std::string& aSource);
    // Why a recording that yielded no unit is no recording, given how many
    // malformed units it held.
    static std::string NoUnitReason(const std::string& aSource, uint64_t aiuMalformed);

    enum class Result { UNIT, MALFORMED, TIMEOUT, END };
    // UNIT: aUnit is a fresh MDI unit whose Parse succeeded (a view valid
    // until the next call). MALFORMED: a TAG packet that is no valid MDI
    // unit was dropped; *apiError tells why (an MDI unit error code, or 0
    // when it was no "DMDI" packet at all). TIMEOUT: nothing within
    // aiuTimeoutMs (live only). END: the recording has been read.
    Result Next(std::unique_ptr<MDIUnit>& aUnit, uint32_t aiuTimeoutMs, int32_t* apiError);

    // Stops the live interface's task and releases the stack.
    void Close();

    // What the receiving stack dropped so far, and why; after Close, what
    // it dropped in all.
    ReceiveCounters Counters() const;

private:
    ReceiveCounters cClosedCounters;
    std::unique_ptr<DRMNetworkInterface> cLive;
    std::unique_ptr<RecordingReader> cRecording;
};
