#include "networking/interface/DCPSender.h"

#include "host/Clock.h"
#include "networking/interface/DCPInterface.h"
#include "networking/interface/OutcomeFromRtems.h"
#include "networking/interface/PacketFifo.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/TaskWait.h"
#include "rtos/rtemsSemaphore.h"

namespace {

// How long a task with nothing to send through waits before it looks again.
constexpr uint32_t IDLE_WAIT_MS = 100;

// The interface's assertions have always named its own file in the trace.
void Check(DiagnosticsSink& aSink, bool abHolds, const char* apszCondition, int aiLine)
{
    if (!abHolds)
        aSink.Assertion(apszCondition, "DCPInterface.cpp", aiLine);
}

} // namespace

DCPSender::DCPSender(DCPInterface& aInterface) : cInterface(aInterface) {}

DCPSender::~DCPSender() = default;

Outcome DCPSender::Queue(Packet* apPacket)
{
    Outcome liuResult = FAILED;
    if (cFifo && apPacket != nullptr) {
        // Counted first: the task may be done with it before Put returns.
        ciuQueued.fetch_add(1);
        liuResult = cFifo->Put(apPacket);
        if (liuResult != SUCCESSFUL)
            ciuQueued.fetch_sub(1);
    }
    // The name shows in the error trace's assertion line.
    Check(cInterface.Diagnostics(), liuResult == SUCCESSFUL, "liuResult == SUCCESSFUL", __LINE__);
    return SUCCESSFUL;
}

Outcome DCPSender::WaitDone(uint32_t aiuTimeoutMs)
{
    const uint64_t liuDeadline = Clock::MonotonicMicros() + uint64_t(aiuTimeoutMs) * 1000;
    while (ciuDone.load() < ciuQueued.load()) {
        int64_t liWaitMs = HostSemaphore::FOREVER;
        if (aiuTimeoutMs != 0) {
            const uint64_t liuNow = Clock::MonotonicMicros();
            if (liuNow >= liuDeadline)
                return TIME_OUT;
            liWaitMs = int64_t((liuDeadline - liuNow + 999) / 1000);
        }
        cDone.Wait(liWaitMs);
    }
    return SUCCESSFUL;
}

Outcome DCPSender::SendHere(Packet* apPacket)
{
    Layer* lLower = cInterface.cLowerLayer;
    if (lLower == nullptr || cInterface.cTaskRunning || apPacket == nullptr) {
        return cInterface.Fail(NOT_OPENED);
    }
    return PassDown(*lLower, *apPacket, Thread::CALLER);
}

Outcome DCPSender::PassDown(Layer& aLower, Packet& aPacket, Thread aeThread)
{
    DCPInterface& lInterface = cInterface;
    if (aPacket.PayloadProtocol().Empty() || !lInterface.IsThisTagRegistered(aPacket.PayloadProtocol().Text())) {
        lInterface.cStatus = TAG_NOT_REGISTERED;
    }
    if (aPacket.GetSize() > lInterface.cMaxPacketSize) {
        lInterface.cStatus = PACKET_TOO_LARGE;
    }
    // A queued copy is checked as the packet it was made from; the caller's
    // own packet is its to check (a copy's Parse accepts it).
    if (aeThread == Thread::TASK && aPacket.Parse() == FAILED) {
        lInterface.cStatus = aPacket.GetError();
    }
    rtems_status_code liStatusCode = lInterface.ciSemaphore->obtain(true, 0);
    if (aeThread == Thread::TASK && OutcomeFromRtems(liStatusCode) != SUCCESSFUL && TaskWait::StopRequested()) {
        // Interrupted to park: the semaphore is not held, so neither send
        // nor release.
        return FAILED;
    }
    Check(lInterface.Diagnostics(), liStatusCode == RTEMS_SUCCESSFUL, "liStatusCode == RTEMS_SUCCESSFUL", __LINE__);
    Outcome lResult = SUCCESSFUL;
    if (aLower.Send(&aPacket) != SUCCESSFUL) {
        const int32_t liStatus = aLower.GetStatus();
        if (aeThread == Thread::CALLER) {
            lResult = lInterface.Fail(liStatus);
        } else {
            // A send cut short by Stop is not a failure of the stack.
            if (!TaskWait::StopRequested()) {
                lInterface.cStatus = liStatus;
            }
            lResult = Outcome::Failure(liStatus);
        }
    } else {
        ciuSentPackets.fetch_add(1);
    }
    liStatusCode = lInterface.ciSemaphore->release();
    Check(lInterface.Diagnostics(), liStatusCode == RTEMS_SUCCESSFUL, "liStatusCode == RTEMS_SUCCESSFUL", __LINE__);
    return lResult;
}

void DCPSender::RunTask()
{
    for (;;) {
        TaskWait::CheckPoint();
        if (!cFifo) {
            TaskWait::Sleep(IDLE_WAIT_MS);
            continue;
        }
        std::unique_ptr<Packet> lpcPacket;
        if (cFifo->Get(lpcPacket, PacketFifo::WAIT_FOREVER) != SUCCESSFUL || !lpcPacket) {
            continue;
        }
        // However this packet ends, a Drain waiting for it hears of it.
        struct DoneWithPacket {
            DCPSender& mSender;
            ~DoneWithPacket()
            {
                mSender.ciuDone.fetch_add(1);
                mSender.cDone.Release();
            }
        } lDone{*this};
        Layer* lLower = cInterface.cLowerLayer;
        if (lLower == nullptr) {
            // Stopped between the take and now: nothing to send through.
            continue;
        }
        static_cast<void>(PassDown(*lLower, *lpcPacket, Thread::TASK));
        lpcPacket.reset();
    }
}
