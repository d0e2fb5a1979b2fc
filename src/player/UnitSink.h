#pragma once

#include <cstdint>

class MDIUnit;

// Where the playout sends its MDI units: in the program, the sending
// interface towards the UDP destination.
class UnitSink {
public:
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
    // Stops and deletes both ends of the playout, the receiving one first;
    // neither is used after it.
    virtual void StopAndDelete() = 0;
};
