#pragma once

#include "networking/wire/Outcome.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "host/HostSemaphore.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/Packet.h"
#include "rtos/rtemsSemaphore.h"

// Queue of deep packet copies between a task and the thread that uses it,
// optionally bounded, with a time-out on take. Safe for any number of
// producers and consumers.
class PacketFifo {
public:
    // Time-out value of Get that waits without limit (as does 0).
    static constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

    // aiuMaxCount 0: no bound. The sink (a view) takes the FIFO's time-out
    // message and its failed checks.
    explicit PacketFifo(uint32_t aiuMaxCount, DiagnosticsSink& aSink = StandardDiagnostics());
    ~PacketFifo();

    PacketFifo(const PacketFifo&) = delete;
    PacketFifo& operator=(const PacketFifo&) = delete;

    // Queues a copy; the caller keeps its packet. SUCCESSFUL, or FAILED when
    // the FIFO is full (the copy is dropped and the contents stay).
    Outcome Put(const Packet* apPacket);

    // Takes the oldest copy into apPacket, waiting at most aiuTimeoutMs
    // (0 and WAIT_FOREVER: no limit; any other value is honoured exactly).
    // SUCCESSFUL or TIME_OUT. apPacket is left unchanged when no packet is
    // handed out. Deleting the packet releases its texts with it.
    Outcome Get(std::unique_ptr<Packet>& apPacket, uint32_t aiuTimeoutMs);

    bool IsEmpty();
    bool IsFull();
    // Waits until the FIFO has room (at most aiuTimeoutMs; WAIT_FOREVER
    // without limit): SUCCESSFUL when it has, else TIME_OUT. For a producer
    // that must not lose what Put would drop; every Get that takes a packet
    // wakes it.
    Outcome WaitForRoom(uint32_t aiuTimeoutMs);
    uint32_t GetCount();
    // Both semaphores were made. A FIFO without them (the process's
    // semaphore table was full) must not be used: its owner refuses it.
    bool IsUsable() const
    {
        return ciSemaphore && ciSemaphore->holds_semaphore() && ciAccessSemaphore &&
               ciAccessSemaphore->holds_semaphore();
    }

    std::list<std::unique_ptr<Packet>> cList;
    uint32_t cMaxCount;
    std::unique_ptr<rtemsSemaphore> ciSemaphore;
    std::unique_ptr<rtemsSemaphore> ciAccessSemaphore;

    static std::atomic<uint32_t> sinPacketFifo;

private:
    // Released by every Get that takes a packet.
    HostSemaphore cTaken{0};
    DiagnosticsSink* cDiagnostics;

    // Takes the access semaphore. The lock is held only for a few list
    // operations, so a wait that a pending suspend cut short is tried again.
    rtems_status_code Lock();
    void Unlock();
};
