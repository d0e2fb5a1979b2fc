#pragma once

#include "networking/wire/Outcome.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "networking/interface/DCPReceiver.h"
#include "networking/interface/DCPSender.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/layers/Layer.h"
#include "networking/layers/ReceiveCounters.h"
#include "networking/wire/StackFlags.h"
#include "rtos/MonotonicClock.h"
#include "rtos/rtemsTask.h"

class LayerStack;
class PacketFifo;
class Packet;
class TAGPacket;
class rtemsSemaphore;

// Top of a DCP stack and the object the program sends and receives through.
// Its work is done by a sending and a receiving side (DCPSender,
// DCPReceiver); here they are opened, started and stopped together.
// Open has StackBuilder build the stack an address names (AF over PFT over
// a UDP or file transport) and keeps it; Start runs the interface's own
// task, which on a receiving interface pulls TAG packets up the stack into
// one FIFO per protocol and on a sending interface passes queued packets
// down. Send and Receive only touch the FIFOs, so the caller never blocks
// on the network. The interface owns its stack, its FIFOs, its semaphore
// and its task; its messages go to the sink it is given.
class DCPInterface : public Layer {
public:
    // 0 receiving, 1 sending. The sink (a view) must outlive the interface;
    // the interface hands it to its stack and FIFOs.
    explicit DCPInterface(uint32_t aiuDirection, DiagnosticsSink& aSink = StandardDiagnostics());
    explicit DCPInterface(Direction aeDirection, DiagnosticsSink& aSink = StandardDiagnostics())
        : DCPInterface(static_cast<uint32_t>(aeDirection), aSink)
    {
    }
    ~DCPInterface() override;

    // Has the stack the address names built and links it below the
    // interface. On failure the interface stays closed, holds no stack and
    // cStatus says why: TASK_TABLE_FULL or SEMAPHORE_TABLE_FULL when the
    // interface's task or semaphore could not be made.
    Outcome Open(const char* apszAddress, uint32_t aiuInterfaceIndex = 0);
    // The clock of the stacks Open builds from now on (the host's unless
    // set; a view that must outlive the interface).
    void SetClock(MonotonicClock& aClock) { cpClock = &aClock; }

    // Registers a TAG protocol ("DMDI") on the interface and makes its
    // receive FIFO and the send FIFO. *apiuIndex receives the FIFO index the
    // first time; a repeated registration leaves it alone. FAILED with
    // SEMAPHORE_TABLE_FULL when a FIFO's semaphores could not be made (the
    // tag stays registered; the FIFO is made again by the next call).
    Outcome RegisterProtocol(const char* apszTag, uint32_t* apiuIndex);
    uint32_t GetPendingCount(uint32_t aiuIndex);

    // Opened -> started. 1 when started, 0 (no status) when not opened.
    Outcome Start();
    // Any state -> closed. The task is parked first, so no layer is freed
    // under it; FIFOs, semaphore and task live until destruction.
    void Stop();

    // Queues a copy; the caller keeps its packet. Always SUCCESSFUL: a full
    // queue drops the copy and writes the error trace.
    Outcome Send(Packet* apPacket) override;
    // Takes the oldest packet of the protocol's FIFO, waiting at most
    // *apiuTimeout ms (0 and 0xFFFFFFFF: no limit). apPacket becomes a view
    // of it, valid until the next Receive on this interface.
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    // Receive without the task: pulls TAG packets up the stack in the
    // caller's thread until one of the protocol aiuIndex comes, for an
    // interface opened but not started (a program that reads as fast as
    // units come saves a thread hand-off and a copy per unit). Packets of
    // another registered protocol go to their FIFO, as the task puts them.
    // SUCCESSFUL with apPacket a view valid until the next receive on this
    // interface, TIME_OUT after *apiuTimeout ms (0: no limit), or FAILED.
    Outcome ReceiveHere(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex);

    // Send without the task: passes the packet down the stack at once in the
    // caller's thread, for an interface opened but not started (a recording
    // has no network to spare the caller from). The caller keeps its
    // packet. SUCCESSFUL when the stack took it whole; otherwise FAILED with
    // the stack's status kept for GetStatus.
    Outcome SendHere(Packet* apPacket);

    // Before Start, on a file transport: one pass of the task's receiving
    // loop in the caller's thread, unless the loop is due to pause (a retry
    // or a full FIFO), and the unit it brings, taken as Receive takes it. A
    // reader that starts the task only after its first unit is out spares
    // that unit a thread hand-off. False when the pass brought no unit of
    // the protocol aiuIndex (a failure, a drop, another protocol), when a
    // pause is due, or when the interface is not in that state: the caller
    // then starts the task, which goes on from where the passes left off,
    // and receives as usual, so a broken or empty recording behaves as if
    // the task had read it from the start.
    bool ReceiveBeforeStart(Packet* apPacket, uint32_t aiuIndex);

    // Byte counts of a UDP transport since the previous call; 0 otherwise.
    uint32_t GetReceivedByteCount();
    uint32_t GetSentByteCount();
    // Packets the sending task has passed down the stack whole (every
    // fragment accepted), since construction: what really left or was
    // really recorded, unlike what Send was handed.
    uint32_t GetSentPacketCount() const { return cSender.SentPackets(); }
    // Packets Send queued that the sending task is not done with yet.
    uint64_t GetSendsPending() const { return cSender.Pending(); }
    // Waits until the sending task is done with every packet Send queued
    // (passed down or failed), at most aiuTimeoutMs (0: no limit).
    // SUCCESSFUL when it is, TIME_OUT when the limit came first.
    Outcome WaitSendsDone(uint32_t aiuTimeoutMs);

    // What the receiving stack dropped and why, since construction, over
    // every stack the interface has had. Any thread; the task brings the
    // counts up to date after each receive from its stack.
    ReceiveCounters GetReceiveCounters();

    // The interface's task: its name, id and whether it could be made.
    const rtemsTask& GetTask() const { return cTask; }
    rtems_status_code SetTaskPriority(rtems_task_priority aiuPriority) { return cTask.set_priority(aiuPriority); }

    // What one interface with one protocol takes of the process's tables:
    // its task, and its own semaphore beside two for each of its FIFOs.
    static constexpr uint32_t TASKS_TAKEN = 1;
    static constexpr uint32_t SEMAPHORES_TAKEN = 5;

    static constexpr uint32_t FIFO_CAPACITY = 10;
    static constexpr uint32_t DEFAULT_TIMEOUT_MS = 6000;
    // File transport pacing of the receiving task.
    static constexpr uint32_t FILE_RETRY_WAIT_MS = 800;
    static constexpr uint32_t FILE_FULL_WAIT_MS = 1600;
    static constexpr uint32_t FILE_FULL_COUNT = 9;

    uint32_t cDirection;
    uint32_t cTransport = 0;
    // Present from a successful Open to Stop.
    std::unique_ptr<LayerStack> cStack;
    DCPSender cSender{*this};
    DCPReceiver cReceiver{*this};
    // The sides' queues under the names they have always had.
    std::unique_ptr<PacketFifo> (&cReceiveFifo)[MAX_TAGS] = cReceiver.cFifo;
    std::unique_ptr<PacketFifo>& cSendFifo = cSender.cFifo;
    std::unique_ptr<Packet>& cHeldPacket = cReceiver.cHeldPacket;
    std::unique_ptr<rtemsSemaphore> ciSemaphore;
    // TASK_TABLE_FULL or SEMAPHORE_TABLE_FULL when construction could not
    // make the task or the semaphore; Open then refuses.
    int32_t ciRtosStatus = 0;
    // Written by Start (caller) and after time-outs (task).
    std::atomic<uint32_t> cTimeout{DEFAULT_TIMEOUT_MS};

    // Interfaces ever constructed; names the task and the semaphore.
    static std::atomic<uint32_t> sinDCPInterface;

private:
    friend class DCPSender;
    friend class DCPReceiver;

    // The thread of the interface; its body is the interface's loop.
    class Task : public rtemsTask {
    public:
        explicit Task(DCPInterface& aInterface) : cInterface(aInterface) {}
        // Ends the thread before the interface's members go.
        ~Task() override { destroy(); }
        void body(uint32_t aiuArgument) override;

    private:
        DCPInterface& cInterface;
    };

    // The task's loop: receiving or sending by cDirection.
    void Run(uint32_t aiuArgument);
    void ReleaseLayers();
    // The counts of the layers of the present stack, added up.
    ReceiveCounters LayerCounters() const;
    void PublishCounters();

    MonotonicClock* cpClock = &MonotonicClock::Host();
    // The task has been started once; later Starts resume it.
    bool cTaskStarted = false;
    // The task runs its loop (not parked by Stop).
    bool cTaskRunning = false;
    // Counts of the stacks released before, and of the present stack as the
    // task last saw them.
    std::mutex cCountersLock;
    ReceiveCounters cEarlierCounters;
    ReceiveCounters cPublishedCounters;
    // Last: ended first, before anything its loop uses.
    Task cTask{*this};
};
