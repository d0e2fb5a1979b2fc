#include "networking/interface/PacketFifo.h"

#include <cstdio>
#include <new>

#include "host/Clock.h"
#include "networking/interface/OutcomeFromRtems.h"
#include "networking/interface/PacketCopy.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/TaskWait.h"

std::atomic<uint32_t> PacketFifo::sinPacketFifo{0};

PacketFifo::PacketFifo(uint32_t aiuMaxCount, DiagnosticsSink& aSink) : cMaxCount(aiuMaxCount), cDiagnostics(&aSink)
{
    // Taken and counted up at once, so FIFOs built on two threads differ.
    const uint32_t liuNumber = sinPacketFifo.fetch_add(1);

    char lszName[16] = "PFI0";
    lszName[3] = static_cast<char>(lszName[3] + static_cast<uint8_t>(liuNumber & 0xFF));
    ciSemaphore.reset(new (std::nothrow) rtemsSemaphore(lszName, RTEMS_LOCAL, 0, RTEMS_FIFO,
                                                        RTEMS_COUNTING_SEMAPHORE, 0, 0, 0));
    DCP_ASSERT_TO(*cDiagnostics, ciSemaphore!=0);
    if (ciSemaphore) {
        DCP_ASSERT_TO(*cDiagnostics, ciSemaphore->successful());
    }

    std::snprintf(lszName, sizeof lszName, "ASE%u", static_cast<unsigned>(liuNumber));
    ciAccessSemaphore.reset(new (std::nothrow) rtemsSemaphore(lszName, RTEMS_LOCAL, 1, RTEMS_FIFO,
                                                              RTEMS_BINARY_SEMAPHORE, 0, 0, 0));
    DCP_ASSERT_TO(*cDiagnostics, ciAccessSemaphore!=0);
    if (ciAccessSemaphore) {
        DCP_ASSERT_TO(*cDiagnostics, ciAccessSemaphore->successful());
    }
}

PacketFifo::~PacketFifo()
{
    ciSemaphore.reset();
    ciAccessSemaphore.reset();
    cList.clear();
}

rtems_status_code PacketFifo::Lock()
{
    if (!ciAccessSemaphore) {
        return RTEMS_INTERNAL_ERROR;
    }
    // The list is held only for a moment and by code that never waits while
    // holding it; giving up this wait to a stop request would lose a packet
    // (or a count already taken), and a stop in it would park a task that
    // may still hold a view into a layer about to be freed.
    TaskWait::Uninterrupted lShortWait;
    return ciAccessSemaphore->obtain(true, 0);
}

void PacketFifo::Unlock()
{
    const rtems_status_code liStatusCode = ciAccessSemaphore ? ciAccessSemaphore->release() : RTEMS_INTERNAL_ERROR;
    DCP_ASSERT_TO(*cDiagnostics, liStatusCode == RTEMS_SUCCESSFUL);
}

Outcome PacketFifo::Put(const Packet* apPacket)
{
    if (apPacket == nullptr) {
        return FAILED;
    }
    // The copy is made and, if refused, released outside the lock.
    std::unique_ptr<Packet> lpcCopy = std::make_unique<PacketCopy>(*apPacket);

    rtems_status_code liStatusCode = Lock();
    if (OutcomeFromRtems(liStatusCode) != SUCCESSFUL) {
        // Without the lock the list must not be touched.
        DCP_ASSERT_TO(*cDiagnostics, liStatusCode == RTEMS_SUCCESSFUL);
        return FAILED;
    }
    const bool lbFull = cMaxCount != 0 && cList.size() >= cMaxCount;
    if (!lbFull) {
        cList.push_back(std::move(lpcCopy));
    }
    Unlock();

    if (lbFull) {
        return Outcome::Failure(QUEUE_FULL);
    }
    liStatusCode = ciSemaphore ? ciSemaphore->release() : RTEMS_INTERNAL_ERROR;
    DCP_ASSERT_TO(*cDiagnostics, liStatusCode == RTEMS_SUCCESSFUL);
    return SUCCESSFUL;
}

Outcome PacketFifo::Get(std::unique_ptr<Packet>& apPacket, uint32_t aiuTimeoutMs)
{
    // One tick is one millisecond: the limit goes through unconverted, so
    // no value short of WAIT_FOREVER wraps to a shorter wait.
    const rtems_interval liuTicks = aiuTimeoutMs == WAIT_FOREVER ? RTEMS_NO_TIMEOUT : aiuTimeoutMs;
    rtems_status_code liStatusCode = ciSemaphore ? ciSemaphore->obtain_ticks(true, liuTicks) : RTEMS_INTERNAL_ERROR;
    const Outcome lWait = OutcomeFromRtems(liStatusCode);
    if (lWait == TIME_OUT) {
        cDiagnostics->Console("TIME_OUT on ciSemaphore->obtain\n", false);
        return TIME_OUT;
    }
    if (lWait != SUCCESSFUL) {
        if (TaskWait::StopRequested()) {
            return TIME_OUT; // the calling task is being stopped: nothing was claimed
        }
        DCP_ASSERT_TO(*cDiagnostics, liStatusCode == RTEMS_SUCCESSFUL);
    }

    liStatusCode = Lock();
    if (OutcomeFromRtems(liStatusCode) != SUCCESSFUL) {
        DCP_ASSERT_TO(*cDiagnostics, liStatusCode == RTEMS_SUCCESSFUL);
        return TIME_OUT;
    }
    std::unique_ptr<Packet> lpcPacket;
    if (!cList.empty()) {
        lpcPacket = std::move(cList.front());
        cList.pop_front();
    }
    Unlock();

    if (lpcPacket) {
        apPacket = std::move(lpcPacket);
        cTaken.Release();
    }
    return SUCCESSFUL;
}

Outcome PacketFifo::WaitForRoom(uint32_t aiuTimeoutMs)
{
    const bool lbForever = aiuTimeoutMs == WAIT_FOREVER;
    const uint64_t liuDeadline = lbForever ? 0 : Clock::MonotonicMicros() + uint64_t(aiuTimeoutMs) * 1000;
    while (IsFull()) {
        int64_t liWaitMs = HostSemaphore::FOREVER;
        if (!lbForever) {
            const uint64_t liuNow = Clock::MonotonicMicros();
            if (liuNow >= liuDeadline)
                return TIME_OUT;
            liWaitMs = int64_t((liuDeadline - liuNow + 999) / 1000);
        }
        // A count left from takes nobody waited for only makes the loop
        // look again.
        cTaken.Wait(liWaitMs);
    }
    return SUCCESSFUL;
}

bool PacketFifo::IsEmpty()
{
    return GetCount() == 0;
}

bool PacketFifo::IsFull()
{
    const uint32_t liuCount = GetCount();
    return cMaxCount != 0 && liuCount >= cMaxCount;
}

uint32_t PacketFifo::GetCount()
{
    const rtems_status_code liStatusCode = Lock();
    if (OutcomeFromRtems(liStatusCode) != SUCCESSFUL) {
        DCP_ASSERT_TO(*cDiagnostics, liStatusCode == RTEMS_SUCCESSFUL);
        return static_cast<uint32_t>(cList.size());
    }
    const uint32_t liuCount = static_cast<uint32_t>(cList.size());
    Unlock();
    return liuCount;
}
