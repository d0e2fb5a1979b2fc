#include "player/PlayerOutput.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/interface/LayerStack.h"
#include "networking/transport/UDPIPLayer.h"
#include "networking/wire/MDIUnit.h"
#include "player/FailureCause.h"
#include "player/PlayerConsole.h"
#include "player/PlayerDiagnostics.h"

#include <utility>

PlayerOutput::PlayerOutput(std::string aAddress, std::string aHost, std::string aDestination)
    : cAddress(std::move(aAddress)), cHost(std::move(aHost)), cDestination(std::move(aDestination))
{
}

PlayerOutput::~PlayerOutput()
{
    Stop();
}

int PlayerOutput::Open(PlayerConsole& aConsole, PlayerDiagnostics& aDiagnostics)
{
    auto lpInterface = std::make_unique<DRMNetworkInterface>(1, 0, aDiagnostics);
    if (cpClock != nullptr) {
        lpInterface->SetClock(*cpClock);
    }
    aDiagnostics.Forget();
    if (lpInterface->Open(cAddress.c_str(), 1) == FAILED) {
        const int32_t liStatus = lpInterface->GetStatus();
        aConsole.SetCause(PlayerConsole::Blame::RUN,
                          FailureCause::DestinationOpen(cDestination, liStatus, aDiagnostics.LastMessage()));
        return aConsole.FailWithKey("\nUnable to open port \"%s\" : Error %d", cAddress.c_str(),
                                    static_cast<int>(liStatus));
    }
    if (lpInterface->EnableMDI() == FAILED) {
        const int32_t liStatus = lpInterface->GetStatus();
        if (!FailureCause::TableFull(liStatus).empty()) {
            aConsole.SetCause(PlayerConsole::Blame::RUN, FailureCause::DestinationOpen(cDestination, liStatus, ""));
        }
        return aConsole.Fail("\nUnable to enable MDI \"%s\" : Error %d", cAddress.c_str(),
                             static_cast<int>(liStatus));
    }
    std::lock_guard<std::mutex> lGuard(cLock);
    cInterface = std::move(lpInterface);
    return PlayerConsole::CONTINUE;
}

bool PlayerOutput::Send(MDIUnit* apUnit)
{
    // A full send queue drops the copy and writes the error trace; what
    // goes wrong is in the status, read after the send.
    if (cbStarted) {
        // The previous unit has had its 400 ms and is not done yet.
        if (cInterface->GetSendsPending() > 0) {
            ++ciuLate;
        }
        static_cast<void>(cInterface->Send(apUnit));
        return false;
    }
    // The first datagram waits neither for a thread to be made nor for one
    // to wake. Start cannot fail on an interface that Open opened.
    static_cast<void>(cInterface->SendHere(apUnit));
    cbStarted = true;
    static_cast<void>(cInterface->Start());
    return true;
}

int32_t PlayerOutput::ReadStatus()
{
    if (!cInterface) {
        return 0;
    }
    const int32_t liStatus = cInterface->GetStatus();
    cbFailed = liStatus != 0;
    return liStatus;
}

uint64_t PlayerOutput::SentCount() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cInterface ? cInterface->GetSentPacketCount() : 0;
}

PlayerOutput::Figures PlayerOutput::Read() const
{
    Figures lFigures;
    lFigures.miuUnits = cInterface->GetSentPacketCount();
    // The stack is there from Open to Stop.
    if (cInterface->cStack && cInterface->cStack->cUDPIPLayer) {
        const UDPIPLayer& lUdp = *cInterface->cStack->cUDPIPLayer;
        lFigures.miuDatagrams = lUdp.cDatagramsSent.load();
        lFigures.miuBytes = lUdp.cBytesSentTotal.load();
        lFigures.miuFailed = lUdp.cSendFailures.load();
    }
    lFigures.miuLate = ciuLate.load();
    return lFigures;
}

PlayerOutput::Figures PlayerOutput::GetFigures() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cInterface ? Read() : cFinal;
}

std::string PlayerOutput::ProbeState() const
{
    return ProbeStateOf(cHost);
}

std::string PlayerOutput::ProbeStateOf(const std::string& aHost)
{
    // Local and multicast destinations never enter the daemon's list.
    for (const AddressEntry& lEntry : CNameResolutionDaemon::GetAddressList()) {
        if (aHost != lEntry.miAddress) {
            continue;
        }
        if (lEntry.miStatus == ADDRESS_FAILED) {
            return "failed";
        }
        if (lEntry.miFailedTests > 0) {
            return "missed " + std::to_string(lEntry.miFailedTests) + " of " +
                   std::to_string(CNameResolutionDaemon::GetFailureThreshold());
        }
        return lEntry.miStatus == ADDRESS_USABLE ? "answering" : "untested";
    }
    return "not probed";
}

void PlayerOutput::Stop()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    if (cInterface) {
        // Stop releases the stack and its counts with it.
        cFinal = Read();
        cInterface->Stop();
        cInterface.reset();
    }
}
