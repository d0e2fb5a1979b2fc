#include "networking/interface/DCPReceiver.h"

#include "host/Clock.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DCPInterface.h"
#include "networking/interface/PacketFifo.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "rtos/TaskWait.h"

namespace {

constexpr uint32_t MAX_TAGS = Layer::MAX_TAGS;
// How long a task with no stack under it waits before it looks again.
constexpr uint32_t IDLE_WAIT_MS = 100;

} // namespace

DCPReceiver::DCPReceiver(DCPInterface& aInterface) : cInterface(aInterface) {}

DCPReceiver::~DCPReceiver() = default;

void DCPReceiver::Reset()
{
    if (!cLoopPacket) {
        cLoopPacket = std::make_unique<TAGPacket>(0);
    }
    cLoopPacket->SetPayloadProtocol({});
    ciuLoopWait = 0;
}

Outcome DCPReceiver::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    cHeldPacket.reset();
    if (aiuIndex >= MAX_TAGS || !cFifo[aiuIndex]) {
        return cInterface.Fail(TAG_NOT_REGISTERED);
    }
    const uint32_t liuTimeout = apiuTimeout != nullptr ? *apiuTimeout : 0;
    const Outcome lResult = cFifo[aiuIndex]->Get(cHeldPacket, liuTimeout);
    if (lResult != SUCCESSFUL) {
        return lResult;
    }
    if (cHeldPacket && apPacket != nullptr) {
        apPacket->ShareFrom(cHeldPacket.get());
    }
    return SUCCESSFUL;
}

Outcome DCPReceiver::ReceiveHere(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    Layer* lLower = cInterface.cLowerLayer;
    if (lLower == nullptr || cInterface.cTaskRunning || aiuIndex >= MAX_TAGS || !cFifo[aiuIndex]) {
        return cInterface.Fail(aiuIndex >= MAX_TAGS || !cFifo[aiuIndex] ? TAG_NOT_REGISTERED : NOT_OPENED);
    }
    if (!cHerePacket) {
        cHerePacket = std::make_unique<TAGPacket>(0);
    }
    DiagnosticsSink& lSink = cInterface.Diagnostics();
    const uint32_t liuTimeout = apiuTimeout != nullptr ? *apiuTimeout : 0;
    const uint64_t liuDeadline = liuTimeout != 0 ? Clock::MonotonicMicros() + uint64_t(liuTimeout) * 1000 : 0;
    // What the task's loop does with each packet, but handed to the caller.
    // The first wait is the whole time-out: no second clock read before it.
    for (bool lbFirst = true;; lbFirst = false) {
        uint32_t liuWait = liuTimeout;
        if (liuTimeout != 0 && !lbFirst) {
            const uint64_t liuNow = Clock::MonotonicMicros();
            if (liuNow >= liuDeadline)
                return TIME_OUT;
            liuWait = uint32_t((liuDeadline - liuNow + 999) / 1000);
        }
        // A unit without "*ptr" names no protocol here.
        cHerePacket->SetPayloadProtocol({});
        const Outcome lResult = lLower->Receive(cHerePacket.get(), &liuWait, 0);
        cInterface.PublishCounters();
        if (lResult == FAILED) {
            lSink.Say("DCPInterface::body  Error %d\n", static_cast<int>(lLower->GetStatus()));
            return FAILED;
        }
        if (lResult == TIME_OUT) {
            lSink.Console("DCPInterface::body TIME_OUT\n", true);
            return TIME_OUT;
        }
        const uint32_t liuIndex = TagIndexOf(*cHerePacket);
        if (liuIndex >= MAX_TAGS)
            continue;
        if (liuIndex == aiuIndex) {
            if (apPacket != nullptr)
                apPacket->ShareFrom(cHerePacket.get());
            return SUCCESSFUL;
        }
        if (liuIndex < MAX_TAGS && cFifo[liuIndex] && cFifo[liuIndex]->Put(cHerePacket.get()) != SUCCESSFUL)
            lSink.Console("DCP Interface Overflow\n", true);
    }
}

bool DCPReceiver::ReceiveBeforeStart(Packet* apPacket, uint32_t aiuIndex)
{
    if (cInterface.cState != 1 || cInterface.cTaskRunning || cInterface.cLowerLayer == nullptr ||
        cInterface.cTransport != DCP_TRANSPORT_FILE || aiuIndex >= MAX_TAGS || !cFifo[aiuIndex]) {
        return false;
    }
    // A pause is the task's to make, as is a pass that brings no unit of the
    // protocol: a recording of nothing else would keep the caller here,
    // deaf to its keys and its time-out.
    if (cFifo[aiuIndex]->GetCount() == 0 && (ciuLoopWait != 0 || Pass(*cInterface.cLowerLayer) != aiuIndex)) {
        return false;
    }
    uint32_t liuNoLimit = 0;
    return Receive(apPacket, &liuNoLimit, aiuIndex) == SUCCESSFUL;
}

void DCPReceiver::RunTask()
{
    for (;;) {
        // Stop parks the task here, where it holds nothing of the stack.
        TaskWait::CheckPoint();
        Layer* lLower = cInterface.cLowerLayer;
        if (lLower == nullptr) {
            TaskWait::Sleep(IDLE_WAIT_MS);
            continue;
        }
        static_cast<void>(Pass(*lLower));
    }
}

uint32_t DCPReceiver::Pass(Layer& aLower)
{
    TAGPacket& lTagPacket = *cLoopPacket;
    DiagnosticsSink& lSink = cInterface.Diagnostics();
    const bool lbFile = cInterface.cTransport == DCP_TRANSPORT_FILE;
    if (!lbFile) {
        ciuLoopWait = cInterface.cTimeout;
    }
    const Outcome lResult = aLower.Receive(&lTagPacket, &ciuLoopWait, 0);
    cInterface.PublishCounters();
    if (TaskWait::StopRequested()) {
        // The stack was cut short to let the task park: no message for a
        // failure that is not one.
        return MAX_TAGS;
    }
    if (lResult == FAILED) {
        if (lbFile) {
            ciuLoopWait = DCPInterface::FILE_RETRY_WAIT_MS;
        } else {
            lSink.Say("DCPInterface::body  Error %d\n", static_cast<int>(aLower.GetStatus()));
        }
        return MAX_TAGS;
    }
    if (lResult == TIME_OUT) {
        lSink.Console("DCPInterface::body TIME_OUT\n", true);
        cInterface.cTimeout = DCPInterface::DEFAULT_TIMEOUT_MS;
        if (lbFile) {
            ciuLoopWait = DCPInterface::FILE_RETRY_WAIT_MS;
        }
        return MAX_TAGS;
    }
    const uint32_t liuIndex = TagIndexOf(lTagPacket);
    if (liuIndex >= MAX_TAGS || !cFifo[liuIndex]) {
        return MAX_TAGS;
    }
    PacketFifo& lFifo = *cFifo[liuIndex];
    if (lbFile) {
        ciuLoopWait = lFifo.GetCount() < DCPInterface::FILE_FULL_COUNT ? 0 : DCPInterface::FILE_FULL_WAIT_MS;
    }
    if (lFifo.Put(&lTagPacket) != SUCCESSFUL) {
        lSink.Console("DCP Interface Overflow\n", true);
        return MAX_TAGS;
    }
    return liuIndex;
}

uint32_t DCPReceiver::TagIndexOf(TAGPacket& aPacket)
{
    DiagnosticsSink& lSink = cInterface.Diagnostics();
    if (aPacket.Parse() == FAILED) {
        lSink.Console("DCPInterface::body Parse() == FAILED\n", true);
        return MAX_TAGS;
    }
    if (!cInterface.IsThisTagRegistered(aPacket.PayloadProtocol().Text())) {
        lSink.Console("DCPInterface::body IsThisTagRegistered == false\n", true);
        return MAX_TAGS;
    }
    return cInterface.GetTagIndex(aPacket.PayloadProtocol().Text());
}
