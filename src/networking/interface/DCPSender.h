#pragma once

#include "networking/wire/Outcome.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/HostSemaphore.h"

class DCPInterface;
class Layer;
class Packet;
class PacketFifo;

// The sending side of a DCP interface: the queue the program's packets
// wait in, and the one way down the stack every packet takes, whichever
// thread takes it there: the interface's task for a queued packet, the
// caller's own for a packet sent at once.
class DCPSender {
public:
    // Where a packet goes down the stack from.
    enum class Thread { TASK, CALLER };

    explicit DCPSender(DCPInterface& aInterface);
    ~DCPSender();
    DCPSender(const DCPSender&) = delete;
    DCPSender& operator=(const DCPSender&) = delete;

    // Queues a copy for the task; see DCPInterface::Send.
    Outcome Queue(Packet* apPacket);
    // Passes the packet down in the caller's thread; see
    // DCPInterface::SendHere.
    Outcome SendHere(Packet* apPacket);
    // The task's loop: passes queued packets down, for ever.
    void RunTask();
    // See DCPInterface::WaitSendsDone.
    Outcome WaitDone(uint32_t aiuTimeoutMs);
    uint32_t SentPackets() const { return ciuSentPackets.load(); }
    // Queued and not done with yet.
    uint64_t Pending() const { return ciuQueued.load() - ciuDone.load(); }

    std::unique_ptr<PacketFifo> cFifo;

private:
    // One packet through aLower under the interface's semaphore, with the
    // checks and the status the thread it runs in calls for.
    Outcome PassDown(Layer& aLower, Packet& aPacket, Thread aeThread);

    DCPInterface& cInterface;
    std::atomic<uint32_t> ciuSentPackets{0};
    // Packets queued, and those the task is done with; each one done
    // releases cDone.
    std::atomic<uint64_t> ciuQueued{0};
    std::atomic<uint64_t> ciuDone{0};
    HostSemaphore cDone{0};
};
