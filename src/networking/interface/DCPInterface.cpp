#include "networking/interface/DCPInterface.h"

#include <cstring>

#include "host/Clock.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/LayerStack.h"
#include "networking/interface/OutcomeFromRtems.h"
#include "networking/interface/PacketFifo.h"
#include "networking/interface/StackBuilder.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "rtos/TaskWait.h"
#include "rtos/rtemsSemaphore.h"

std::atomic<uint32_t> DCPInterface::sinDCPInterface{0};

namespace {

// "DCT0" with its last character raised by the interface number.
void FormName(char* apszName, const char* apszBase, uint32_t aiuNumber)
{
    std::memcpy(apszName, apszBase, 5);
    apszName[3] = static_cast<char>(apszName[3] + static_cast<uint8_t>(aiuNumber));
}

} // namespace

DCPInterface::DCPInterface(uint32_t aiuDirection, DiagnosticsSink& aSink) : cDirection(aiuDirection)
{
    SetDiagnostics(aSink);
    cHeaderSize = 0;
    const uint32_t linNumber = sinDCPInterface.load();
    if (!(linNumber < 255)) {
        aSink.Assertion("sinDCPInterface < 255", errortrace_detail::BaseName(__FILE__), __LINE__);
    }
    char lszName[5];
    FormName(lszName, "DCT0", linNumber);
    // A task or semaphore that cannot be made leaves the interface unable
    // to open: it would have no loop, or would share another's semaphore.
    cTask.create(lszName, 35, 8192, 1024, 0, 1024, 0, 0, 0);
    if (!cTask.successful()) {
        ciRtosStatus = TASK_TABLE_FULL;
    }
    FormName(lszName, "DCS0", linNumber);
    sinDCPInterface.fetch_add(1);
    ciSemaphore = std::make_unique<rtemsSemaphore>(lszName, 0, 1, 0, 16, 0, 0, 0);
    DCP_ASSERT_TO(aSink, ciSemaphore!=0);
    DCP_ASSERT_TO(aSink, ciSemaphore->successful());
    if (ciRtosStatus == 0 && !ciSemaphore->successful()) {
        ciRtosStatus = SEMAPHORE_TABLE_FULL;
    }
}

DCPInterface::~DCPInterface()
{
    if (cState != 0) {
        Stop();
    }
    // End the task while everything its loop could touch still exists.
    cTask.destroy();
    cHeldPacket.reset();
    ciSemaphore.reset();
    for (auto& lFifo : cReceiveFifo) {
        lFifo.reset();
    }
    cSendFifo.reset();
    ReleaseLayers();
}

Outcome DCPInterface::Open(const char* apszAddress, uint32_t aiuInterfaceIndex)
{
    // Opening twice would leak or replace a stack the task may use.
    if (cState != 0 || cStack) {
        DCP_ASSERT_TO(Diagnostics(), cState == 0);
        return FAILED;
    }

    if (ciRtosStatus != 0) {
        return Fail(ciRtosStatus);
    }

    DCPAddress lAddress;
    // The transport word sets cTransport even when the address fails later
    // (tcp and ser included); an address that never names one leaves it.
    lAddress.miTransport = cTransport;
    const Outcome lParsed = lAddress.Parse(apszAddress);
    cTransport = lAddress.miTransport;
    if (lParsed != SUCCESSFUL) {
        return Fail(lAddress.miStatus);
    }

    StackBuilder::Result lBuilt = StackBuilder(cDirection == 1 ? Direction::SENDING : Direction::RECEIVING, aiuInterfaceIndex, Diagnostics(), *cpClock).Build(lAddress);
    if (!lBuilt.mpStack) {
        return Fail(lBuilt.miStatus);
    }
    cStack = std::move(lBuilt.mpStack);
    SetLowerLayer(&cStack->Top());
    // A new stack: the receiving loop keeps nothing of the one before. The
    // task, if any, is parked by the Stop that came before.
    cReceiver.Reset();
    cState = 1;
    return SUCCESSFUL;
}

Outcome DCPInterface::RegisterProtocol(const char* apszTag, uint32_t* apiuIndex)
{
    const Outcome lRegistered = RegisterTag(apszTag, apiuIndex);
    if (lRegistered != SUCCESSFUL) {
        return lRegistered;
    }
    const uint32_t liuIndex = GetTagIndex(apszTag);
    if (liuIndex < MAX_TAGS && !cReceiveFifo[liuIndex]) {
        cReceiveFifo[liuIndex] = std::make_unique<PacketFifo>(FIFO_CAPACITY, Diagnostics());
    }
    if (!cSendFifo) {
        cSendFifo = std::make_unique<PacketFifo>(FIFO_CAPACITY, Diagnostics());
    }
    // A FIFO without its semaphores is dropped again, so that a later
    // registration tries anew rather than queueing into it.
    bool lbUsable = true;
    if (liuIndex < MAX_TAGS && !cReceiveFifo[liuIndex]->IsUsable()) {
        cReceiveFifo[liuIndex].reset();
        lbUsable = false;
    }
    if (!cSendFifo->IsUsable()) {
        cSendFifo.reset();
        lbUsable = false;
    }
    if (!lbUsable) {
        return Fail(SEMAPHORE_TABLE_FULL);
    }
    return SUCCESSFUL;
}

uint32_t DCPInterface::GetPendingCount(uint32_t aiuIndex)
{
    if (aiuIndex >= MAX_TAGS || !cReceiveFifo[aiuIndex]) {
        return 0;
    }
    return cReceiveFifo[aiuIndex]->GetCount();
}

Outcome DCPInterface::Start()
{
    if (cState != 1) {
        return FAILED;
    }
    cTimeout = DEFAULT_TIMEOUT_MS;
    if (!cTaskStarted) {
        // Only a successful start makes a thread, so only then is there a
        // task for Stop to park.
        const bool lbStarted = OutcomeFromRtems(cTask.start(0)) == SUCCESSFUL;
        if (!lbStarted) {
            Diagnostics().Assertion("rtemsTask::successful()", errortrace_detail::BaseName(__FILE__), __LINE__);
        }
        cTaskStarted = lbStarted;
        cTaskRunning = lbStarted;
    } else if (!cTaskRunning) {
        // The task parked by Stop goes on with the new stack; starting a
        // second thread would leave two loops on one interface.
        cTask.resume();
        if (!cTask.successful()) {
            Diagnostics().Assertion("rtemsTask::successful()", errortrace_detail::BaseName(__FILE__), __LINE__);
        } else {
            cTaskRunning = true;
        }
    }
    cState = 2;
    return SUCCESSFUL;
}

void DCPInterface::Stop()
{
    if (cTaskRunning) {
        cTask.suspend();
        if (!cTask.successful()) {
            // The task may still be inside the stack: keep the layers until
            // the destructor has ended the task.
            Diagnostics().Assertion("rtemsTask::successful()", errortrace_detail::BaseName(__FILE__), __LINE__);
            cState = 0;
            return;
        }
        cTaskRunning = false;
    }
    ReleaseLayers();
    cState = 0;
}

ReceiveCounters DCPInterface::LayerCounters() const
{
    return cStack ? cStack->GetCounters() : ReceiveCounters{};
}

void DCPInterface::PublishCounters()
{
    const ReceiveCounters lCounters = LayerCounters();
    std::lock_guard<std::mutex> lGuard(cCountersLock);
    cPublishedCounters = lCounters;
}

ReceiveCounters DCPInterface::GetReceiveCounters()
{
    std::lock_guard<std::mutex> lGuard(cCountersLock);
    ReceiveCounters lCounters = cEarlierCounters;
    lCounters += cPublishedCounters;
    return lCounters;
}

void DCPInterface::ReleaseLayers()
{
    {
        // The task is parked or gone: the layers' counts are final.
        const ReceiveCounters lCounters = LayerCounters();
        std::lock_guard<std::mutex> lGuard(cCountersLock);
        cEarlierCounters += lCounters;
        cPublishedCounters = ReceiveCounters{};
    }
    cLowerLayer = nullptr;
    cStack.reset();
}

Outcome DCPInterface::Send(Packet* apPacket)
{
    return cSender.Queue(apPacket);
}

Outcome DCPInterface::WaitSendsDone(uint32_t aiuTimeoutMs)
{
    return cSender.WaitDone(aiuTimeoutMs);
}

Outcome DCPInterface::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    return cReceiver.Receive(apPacket, apiuTimeout, aiuIndex);
}

Outcome DCPInterface::SendHere(Packet* apPacket)
{
    return cSender.SendHere(apPacket);
}

Outcome DCPInterface::ReceiveHere(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    return cReceiver.ReceiveHere(apPacket, apiuTimeout, aiuIndex);
}

bool DCPInterface::ReceiveBeforeStart(Packet* apPacket, uint32_t aiuIndex)
{
    return cReceiver.ReceiveBeforeStart(apPacket, aiuIndex);
}

uint32_t DCPInterface::GetReceivedByteCount()
{
    // Counts are read whenever a UDP transport exists, opened or started.
    return cStack ? cStack->GetReceivedByteCount() : 0;
}

uint32_t DCPInterface::GetSentByteCount()
{
    if (!cStack || cStack->IsFile()) {
        return 0;
    }
    // The sending task counts while it holds the semaphore; reading and
    // clearing under it loses no bytes.
    const bool lbHeld = OutcomeFromRtems(ciSemaphore->obtain(true, 0)) == SUCCESSFUL;
    const uint32_t liuBytes = cStack->GetSentByteCount();
    if (lbHeld) {
        ciSemaphore->release();
    }
    return liuBytes;
}

void DCPInterface::Task::body(uint32_t aiuArgument)
{
    cInterface.Run(aiuArgument);
}

void DCPInterface::Run(uint32_t aiuArgument)
{
    if (aiuArgument != 0) {
        return;
    }
    if (cDirection == 1) {
        cSender.RunTask();
    } else {
        cReceiver.RunTask();
    }
}

