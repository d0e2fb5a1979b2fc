#include "player/LiveInput.h"

#include "player/FailureCause.h"

#include "networking/interface/DCPAddress.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "player/PlayoutClock.h"

#include <chrono>

namespace {

// Short, so that Close does not wait long for the thread.
constexpr uint32_t kReceiveSliceMs = 100;

} // namespace

void LiveInput::QuietDiagnostics::Console(const char* apszText, bool abFlush)
{
    // Every receive slice without a datagram says so: not for the console.
    static_cast<void>(abFlush);
    std::lock_guard<std::mutex> lGuard(cLock);
    cLast = apszText;
    while (!cLast.empty() && (cLast.back() == '\n' || cLast.back() == '\r')) {
        cLast.pop_back();
    }
}

void LiveInput::QuietDiagnostics::Trace(const char* apszText)
{
    StandardDiagnostics().Trace(apszText);
}

std::string LiveInput::QuietDiagnostics::LastMessage()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cLast;
}

LiveInput::LiveInput(PlayoutClock& aClock) : cClock(aClock) {}

LiveInput::~LiveInput()
{
    Close();
}

bool LiveInput::Check(const std::string& aAddress, std::string* apError)
{
    DCPAddress lAddress;
    if (lAddress.Parse(aAddress.c_str()) != SUCCESSFUL) {
        *apError = "'" + aAddress + "' is no DCP address (dcp.udp.pft://any:PORT or dcp.udp://any:PORT)";
        return false;
    }
    if (lAddress.miTransport != DCP_TRANSPORT_UDP) {
        *apError = "'" + aAddress + "' is no UDP address: a live feed is received over UDP";
        return false;
    }
    return true;
}

bool LiveInput::Open(const std::string& aAddress, std::string* apError)
{
    if (!Check(aAddress, apError)) {
        return false;
    }
    cInterface = std::make_unique<DRMNetworkInterface>(0, DRMNetworkInterface::MIN_NETWORK_DELAY_MS, cDiagnostics);
    const char* lpszStep = nullptr;
    if (cInterface->Open(aAddress.c_str(), 0) != SUCCESSFUL) {
        lpszStep = "open";
    } else if (cInterface->EnableMDI() != SUCCESSFUL) {
        lpszStep = "enable MDI on";
    }
    if (lpszStep != nullptr) {
        const int32_t liStatus = cInterface->GetStatus();
        const std::string lLast = cDiagnostics.LastMessage();
        *apError = FailureCause::LiveOpen(aAddress, liStatus, lLast);
        cInterface->Stop();
        cInterface.reset();
        return false;
    }
    // The interface's task is not started: this thread pulls the units up
    // the stack itself, each stamped the moment it is whole.
    cbStop = false;
    cThread = std::thread([this] { Run(); });
    return true;
}

void LiveInput::Close()
{
    cbStop = true;
    if (cThread.joinable()) {
        cThread.join();
    }
    if (cInterface) {
        cInterface->Stop();
        cInterface.reset();
    }
}

void LiveInput::Run()
{
    MDIUnit lUnit(0, 0, 0);
    while (!cbStop.load()) {
        uint32_t liuTimeout = kReceiveSliceMs;
        const Outcome lResult = cInterface->ReceiveHere(&lUnit, &liuTimeout, cInterface->cMDIIndex);
        if (lResult != SUCCESSFUL) {
            if (lResult != TIME_OUT) {
                static_cast<void>(cInterface->GetStatus());
            }
            continue;
        }
        const uint64_t liuAt = cClock.NowMicros();
        const ByteView lBytes = lUnit.View();
        if (lBytes.Size() == 0) {
            continue;
        }
        Arrival lArrival;
        lArrival.mpUnit = std::make_unique<Packet>(lBytes.Size());
        static_cast<void>(lArrival.mpUnit->Append(lBytes.Size(), lBytes.Data()));
        // The sending interface takes a unit by its protocol, as it came.
        lArrival.mpUnit->cProtocol = lUnit.cProtocol;
        lArrival.miuAtMicros = liuAt;
        {
            std::lock_guard<std::mutex> lGuard(cLock);
            cWaiting.push_back(std::move(lArrival));
            while (cWaiting.size() > MAX_WAITING) {
                cWaiting.pop_front();
            }
        }
        cArrived.notify_one();
    }
}

bool LiveInput::Take(Arrival* apArrival, uint64_t aiuUntilMicros)
{
    std::unique_lock<std::mutex> lGuard(cLock);
    for (;;) {
        if (!cWaiting.empty()) {
            *apArrival = std::move(cWaiting.front());
            cWaiting.pop_front();
            return true;
        }
        const uint64_t liuNow = cClock.NowMicros();
        if (liuNow >= aiuUntilMicros) {
            return false;
        }
        cArrived.wait_for(lGuard, std::chrono::microseconds(aiuUntilMicros - liuNow));
    }
}
