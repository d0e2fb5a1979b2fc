#pragma once

#include "networking/wire/Outcome.h"

#include <cstdint>
#include <memory>

#include "networking/layers/Layer.h"

class DCPInterface;
class Packet;
class PacketFifo;
class TAGPacket;

// The receiving side of a DCP interface: a FIFO per registered protocol,
// and the one pass that pulls a TAG packet up the stack and sorts it into
// its protocol's FIFO, whichever thread runs it: the interface's task, or
// the caller's own when it receives without the task.
class DCPReceiver {
public:
    explicit DCPReceiver(DCPInterface& aInterface);
    ~DCPReceiver();
    DCPReceiver(const DCPReceiver&) = delete;
    DCPReceiver& operator=(const DCPReceiver&) = delete;

    // A new stack: nothing of the one before is kept.
    void Reset();
    // See DCPInterface::Receive, ReceiveHere and ReceiveBeforeStart.
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex);
    Outcome ReceiveHere(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex);
    bool ReceiveBeforeStart(Packet* apPacket, uint32_t aiuIndex);
    // The task's loop: one pass after another, for ever.
    void RunTask();

    std::unique_ptr<PacketFifo> cFifo[Layer::MAX_TAGS];
    // The packet the last Receive handed out a view of.
    std::unique_ptr<Packet> cHeldPacket;

private:
    // One pass of the receiving loop: a receive from the stack and its unit
    // into its protocol's FIFO. Answers that FIFO's index, or MAX_TAGS when
    // no unit went into one.
    uint32_t Pass(Layer& aLower);
    // Parses a TAG packet the stack handed up: the index of its registered
    // protocol, or MAX_TAGS (with the loop's message) when it is none.
    uint32_t TagIndexOf(TAGPacket& aPacket);

    DCPInterface& cInterface;
    // ReceiveHere's view of what the stack handed up, with its protocol.
    std::unique_ptr<TAGPacket> cHerePacket;
    // The loop's state, kept from pass to pass whichever thread runs them:
    // the packet (its protocol name stays from unit to unit, as Parse
    // leaves it when a unit has no "*ptr") and the file transport's next
    // pause.
    std::unique_ptr<TAGPacket> cLoopPacket;
    uint32_t ciuLoopWait = 0;
};
