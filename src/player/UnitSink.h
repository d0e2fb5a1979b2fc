#pragma once

#include <cstdint>
#include <string>

class MDIUnit;

// Where the playout sends its MDI units: in the program, the sending
// interface towards the UDP destination.
class UnitSink {
public:
    // What went out below the units: datagrams, their bytes, and sends
    // the transport refused or that failed.
    struct SendFigures {
        uint64_t miuDatagrams = 0;
        uint64_t miuBytes = 0;
        uint64_t miuFailedSends = 0;
    };

    virtual ~UnitSink() = default;

    // Queues a copy of the unit; the caller keeps it. False when the sink
    // takes no more units because the program is ending.
    virtual bool Send(MDIUnit* apUnit) = 0;
    // What the sending side recorded since the previous read, normally
    // about an earlier unit, since Send only queues; 0 when all went well.
    // Reading it clears it.
    virtual int32_t GetSendStatus() = 0;
    // Units that really went out (or were really recorded), unlike those
    // Send was handed. Any thread.
    virtual uint64_t GetSentCount() const = 0;
    // The figures so far. Any thread.
    virtual SendFigures GetSendFigures() const { return {}; }
    // Why the sending side failed with aiStatus, in words; empty when the
    // sink cannot tell.
    virtual std::string GetSendFailure(int32_t aiStatus)
    {
        static_cast<void>(aiStatus);
        return "";
    }
    // Stops and deletes both ends of the playout, the receiving one first;
    // neither is used after it.
    virtual void StopAndDelete() = 0;
    // A run that ended by its limits lets its destinations have all it
    // handed over: the unit whose fragments are still being spread, and
    // what an interleaving output holds back. Nothing is sent after it.
    virtual void FinishSends() {}
};
