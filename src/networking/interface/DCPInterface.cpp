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

// How long a task with no stack under it waits before it looks again.
constexpr uint32_t IDLE_WAIT_MS = 100;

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
    // A task that cannot be made is traced by Start, which fails to run it.
    cTask.create(lszName, 35, 8192, 1024, 0, 1024, 0, 0, 0);
    FormName(lszName, "DCS0", linNumber);
    sinDCPInterface.fetch_add(1);
    ciSemaphore = std::make_unique<rtemsSemaphore>(lszName, 0, 1, 0, 16, 0, 0, 0);
    DCP_ASSERT_TO(aSink, ciSemaphore!=0);
    DCP_ASSERT_TO(aSink, ciSemaphore->successful());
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

    DCPAddress lAddress;
    // The transport word sets cTransport even when the address fails later
    // (tcp and ser included); an address that never names one leaves it.
    lAddress.miTransport = cTransport;
    const Outcome lParsed = lAddress.Parse(apszAddress);
    cTransport = lAddress.miTransport;
    if (lParsed != SUCCESSFUL) {
        return Fail(lAddress.miStatus);
    }

    StackBuilder::Result lBuilt = StackBuilder(cDirection, aiuInterfaceIndex, Diagnostics()).Build(lAddress);
    if (!lBuilt.mpStack) {
        return Fail(lBuilt.miStatus);
    }
    cStack = std::move(lBuilt.mpStack);
    SetLowerLayer(&cStack->Top());
    // A new stack: the receiving loop keeps nothing of the one before. The
    // task, if any, is parked by the Stop that came before.
    if (!cLoopPacket) {
        cLoopPacket = std::make_unique<TAGPacket>(0);
    }
    cLoopPacket->cPayloadProtocol.Clear();
    ciuLoopWait = 0;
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
    // The name shows in the error trace's assertion line.
    Outcome liuResult = FAILED;
    if (cSendFifo && apPacket != nullptr) {
        // Counted first: the task may be done with it before Put returns.
        ciuSendsQueued.fetch_add(1);
        liuResult = cSendFifo->Put(apPacket);
        if (liuResult != SUCCESSFUL)
            ciuSendsQueued.fetch_sub(1);
    }
    DCP_ASSERT_TO(Diagnostics(), liuResult == SUCCESSFUL);
    return SUCCESSFUL;
}

Outcome DCPInterface::WaitSendsDone(uint32_t aiuTimeoutMs)
{
    const uint64_t liuDeadline = Clock::MonotonicMicros() + uint64_t(aiuTimeoutMs) * 1000;
    while (ciuSendsDone.load() < ciuSendsQueued.load()) {
        int64_t liWaitMs = HostSemaphore::FOREVER;
        if (aiuTimeoutMs != 0) {
            const uint64_t liuNow = Clock::MonotonicMicros();
            if (liuNow >= liuDeadline)
                return TIME_OUT;
            liWaitMs = int64_t((liuDeadline - liuNow + 999) / 1000);
        }
        cSendDone.Wait(liWaitMs);
    }
    return SUCCESSFUL;
}

Outcome DCPInterface::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    cHeldPacket.reset();
    if (aiuIndex >= MAX_TAGS || !cReceiveFifo[aiuIndex]) {
        return Fail(TAG_NOT_REGISTERED);
    }
    const uint32_t liuTimeout = apiuTimeout != nullptr ? *apiuTimeout : 0;
    const Outcome lResult = cReceiveFifo[aiuIndex]->Get(cHeldPacket, liuTimeout);
    if (lResult != SUCCESSFUL) {
        return lResult;
    }
    if (cHeldPacket && apPacket != nullptr) {
        apPacket->ShareFrom(cHeldPacket.get());
    }
    return SUCCESSFUL;
}

Outcome DCPInterface::SendHere(Packet* apPacket)
{
    Layer* lLower = cLowerLayer;
    if (lLower == nullptr || cTaskRunning || apPacket == nullptr) {
        return Fail(NOT_OPENED);
    }
    // As the task passes a queued copy down (a copy's Parse accepts it).
    if (apPacket->cPayloadProtocol.Empty() || !IsThisTagRegistered(apPacket->cPayloadProtocol.Text())) {
        cStatus = TAG_NOT_REGISTERED;
    }
    if (apPacket->GetSize() > cMaxPacketSize) {
        cStatus = PACKET_TOO_LARGE;
    }
    rtems_status_code liStatusCode = ciSemaphore->obtain(true, 0);
    DCP_ASSERT_TO(Diagnostics(), liStatusCode == RTEMS_SUCCESSFUL);
    Outcome lResult = SUCCESSFUL;
    if (lLower->Send(apPacket) != SUCCESSFUL) {
        lResult = Fail(lLower->GetStatus());
    } else {
        ciuSentPackets.fetch_add(1);
    }
    liStatusCode = ciSemaphore->release();
    DCP_ASSERT_TO(Diagnostics(), liStatusCode == RTEMS_SUCCESSFUL);
    return lResult;
}

Outcome DCPInterface::ReceiveHere(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    Layer* lLower = cLowerLayer;
    if (lLower == nullptr || cTaskRunning || aiuIndex >= MAX_TAGS || !cReceiveFifo[aiuIndex]) {
        return Fail(aiuIndex >= MAX_TAGS || !cReceiveFifo[aiuIndex] ? TAG_NOT_REGISTERED : NOT_OPENED);
    }
    if (!cHerePacket) {
        cHerePacket = std::make_unique<TAGPacket>(0);
    }
    const uint32_t liuTimeout = apiuTimeout != nullptr ? *apiuTimeout : 0;
    const uint64_t liuDeadline = Clock::MonotonicMicros() + uint64_t(liuTimeout) * 1000;
    // What the task's loop does with each packet, but handed to the caller.
    for (;;) {
        uint32_t liuWait = 0;
        if (liuTimeout != 0) {
            const uint64_t liuNow = Clock::MonotonicMicros();
            if (liuNow >= liuDeadline)
                return TIME_OUT;
            liuWait = uint32_t((liuDeadline - liuNow + 999) / 1000);
        }
        // A unit without "*ptr" names no protocol here.
        cHerePacket->cPayloadProtocol.Clear();
        const Outcome lResult = lLower->Receive(cHerePacket.get(), &liuWait, 0);
        PublishCounters();
        if (lResult == FAILED) {
            Diagnostics().Say("DCPInterface::body  Error %d\n", static_cast<int>(lLower->GetStatus()));
            return FAILED;
        }
        if (lResult == TIME_OUT) {
            Diagnostics().Console("DCPInterface::body TIME_OUT\n", true);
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
        if (liuIndex < MAX_TAGS && cReceiveFifo[liuIndex] && cReceiveFifo[liuIndex]->Put(cHerePacket.get()) != SUCCESSFUL)
            Diagnostics().Console("DCP Interface Overflow\n", true);
    }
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
        SendLoop();
    } else {
        ReceiveLoop();
    }
}

bool DCPInterface::ReceiveBeforeStart(Packet* apPacket, uint32_t aiuIndex)
{
    if (cState != 1 || cTaskRunning || cLowerLayer == nullptr || cTransport != DCP_TRANSPORT_FILE ||
        aiuIndex >= MAX_TAGS || !cReceiveFifo[aiuIndex]) {
        return false;
    }
    // A pause is the task's to make, as is a pass that brings no unit of the
    // protocol: a recording of nothing else would keep the caller here,
    // deaf to its keys and its time-out.
    if (cReceiveFifo[aiuIndex]->GetCount() == 0 &&
        (ciuLoopWait != 0 || ReceivePass(*cLowerLayer) != aiuIndex)) {
        return false;
    }
    uint32_t liuNoLimit = 0;
    return Receive(apPacket, &liuNoLimit, aiuIndex) == SUCCESSFUL;
}

void DCPInterface::ReceiveLoop()
{
    for (;;) {
        // Stop parks the task here, where it holds nothing of the stack.
        TaskWait::CheckPoint();
        Layer* lLower = cLowerLayer;
        if (lLower == nullptr) {
            TaskWait::Sleep(IDLE_WAIT_MS);
            continue;
        }
        static_cast<void>(ReceivePass(*lLower));
    }
}

uint32_t DCPInterface::ReceivePass(Layer& aLower)
{
    TAGPacket& lTagPacket = *cLoopPacket;
    const bool lbFile = cTransport == DCP_TRANSPORT_FILE;
    if (!lbFile) {
        ciuLoopWait = cTimeout;
    }
    const Outcome lResult = aLower.Receive(&lTagPacket, &ciuLoopWait, 0);
    PublishCounters();
    if (TaskWait::StopRequested()) {
        // The stack was cut short to let the task park: no message for a
        // failure that is not one.
        return MAX_TAGS;
    }
    if (lResult == FAILED) {
        if (lbFile) {
            ciuLoopWait = FILE_RETRY_WAIT_MS;
        } else {
            Diagnostics().Say("DCPInterface::body  Error %d\n", static_cast<int>(aLower.GetStatus()));
        }
        return MAX_TAGS;
    }
    if (lResult == TIME_OUT) {
        Diagnostics().Console("DCPInterface::body TIME_OUT\n", true);
        cTimeout = DEFAULT_TIMEOUT_MS;
        if (lbFile) {
            ciuLoopWait = FILE_RETRY_WAIT_MS;
        }
        return MAX_TAGS;
    }
    const uint32_t liuIndex = TagIndexOf(lTagPacket);
    if (liuIndex >= MAX_TAGS || !cReceiveFifo[liuIndex]) {
        return MAX_TAGS;
    }
    PacketFifo& lFifo = *cReceiveFifo[liuIndex];
    if (lbFile) {
        ciuLoopWait = lFifo.GetCount() < FILE_FULL_COUNT ? 0 : FILE_FULL_WAIT_MS;
    }
    if (lFifo.Put(&lTagPacket) != SUCCESSFUL) {
        Diagnostics().Console("DCP Interface Overflow\n", true);
        return MAX_TAGS;
    }
    return liuIndex;
}

uint32_t DCPInterface::TagIndexOf(TAGPacket& aPacket)
{
    if (aPacket.Parse() == FAILED) {
        Diagnostics().Console("DCPInterface::body Parse() == FAILED\n", true);
        return MAX_TAGS;
    }
    if (!IsThisTagRegistered(aPacket.cPayloadProtocol.Text())) {
        Diagnostics().Console("DCPInterface::body IsThisTagRegistered == false\n", true);
        return MAX_TAGS;
    }
    return GetTagIndex(aPacket.cPayloadProtocol.Text());
}

void DCPInterface::SendLoop()
{
    for (;;) {
        TaskWait::CheckPoint();
        if (!cSendFifo) {
            TaskWait::Sleep(IDLE_WAIT_MS);
            continue;
        }
        std::unique_ptr<Packet> lpcPacket;
        if (cSendFifo->Get(lpcPacket, PacketFifo::WAIT_FOREVER) != SUCCESSFUL || !lpcPacket) {
            continue;
        }
        // However this packet ends, a Drain waiting for it hears of it.
        struct DoneWithPacket {
            DCPInterface& mInterface;
            ~DoneWithPacket()
            {
                mInterface.ciuSendsDone.fetch_add(1);
                mInterface.cSendDone.Release();
            }
        } lDone{*this};
        Layer* lLower = cLowerLayer;
        if (lLower == nullptr) {
            // Stopped between the take and now: nothing to send through.
            continue;
        }
        if (lpcPacket->cPayloadProtocol.Empty() || !IsThisTagRegistered(lpcPacket->cPayloadProtocol.Text())) {
            cStatus = TAG_NOT_REGISTERED;
        }
        if (lpcPacket->GetSize() > cMaxPacketSize) {
            cStatus = PACKET_TOO_LARGE;
        }
        if (lpcPacket->Parse() == FAILED) {
            cStatus = lpcPacket->GetError();
        }
        rtems_status_code liStatusCode = ciSemaphore->obtain(true, 0);
        if (OutcomeFromRtems(liStatusCode) != SUCCESSFUL && TaskWait::StopRequested()) {
            // Interrupted to park: the semaphore is not held, so neither
            // send nor release.
            continue;
        }
        DCP_ASSERT_TO(Diagnostics(), liStatusCode == RTEMS_SUCCESSFUL);
        if (lLower->Send(lpcPacket.get()) != SUCCESSFUL) {
            const int32_t liStatus = lLower->GetStatus();
            // A send cut short by Stop is not a failure of the stack.
            if (!TaskWait::StopRequested()) {
                cStatus = liStatus;
            }
        } else {
            ciuSentPackets.fetch_add(1);
        }
        lpcPacket.reset();
        liStatusCode = ciSemaphore->release();
        DCP_ASSERT_TO(Diagnostics(), liStatusCode == RTEMS_SUCCESSFUL);
    }
}
