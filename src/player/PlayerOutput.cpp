#include "player/PlayerOutput.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "player/PlayerConsole.h"

#include <utility>

PlayerOutput::PlayerOutput(std::string aAddress, std::string aHost)
    : cAddress(std::move(aAddress)), cHost(std::move(aHost))
{
}

PlayerOutput::~PlayerOutput()
{
    Stop();
}

int PlayerOutput::Open(PlayerConsole& aConsole)
{
    cInterface = std::make_unique<DRMNetworkInterface>(1, 0);
    if (cInterface->Open(cAddress.c_str(), 1) == FAILED) {
        return aConsole.FailWithKey("\nUnable to open port \"%s\" : Error %d", cAddress.c_str(),
                                    static_cast<int>(cInterface->GetStatus()));
    }
    if (cInterface->EnableMDI() == FAILED) {
        return aConsole.Fail("\nUnable to enable MDI \"%s\" : Error %d", cAddress.c_str(),
                             static_cast<int>(cInterface->GetStatus()));
    }
    return PlayerConsole::CONTINUE;
}

bool PlayerOutput::Send(MDIUnit* apUnit)
{
    // A full send queue drops the copy and writes the error trace; what
    // goes wrong is in the status, read after the send.
    if (cbStarted) {
        // The previous unit has had its 400 ms and is not out yet.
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
    ciuBytes += cInterface->GetSentByteCount();
    const int32_t liStatus = cInterface->GetStatus();
    if (liStatus != 0) {
        ++ciuFailed;
    }
    cbFailed = liStatus != 0;
    return liStatus;
}

uint64_t PlayerOutput::SentCount() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cInterface ? cInterface->GetSentPacketCount() : 0;
}

PlayerOutput::Figures PlayerOutput::GetFigures() const
{
    Figures lFigures;
    std::lock_guard<std::mutex> lGuard(cLock);
    lFigures.miuUnits = cInterface ? cInterface->GetSentPacketCount() : ciuFinalUnits.load();
    lFigures.miuDatagrams = cInterface ? cInterface->GetSentDatagramCount() : ciuFinalDatagrams.load();
    lFigures.miuBytes = ciuBytes.load();
    lFigures.miuFailed = ciuFailed.load();
    lFigures.miuLate = ciuLate.load();
    return lFigures;
}

std::string PlayerOutput::ProbeState() const
{
    // Local and multicast destinations never enter the daemon's list.
    for (const AddressEntry& lEntry : CNameResolutionDaemon::GetAddressList()) {
        if (cHost != lEntry.miAddress) {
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
        ciuBytes += cInterface->GetSentByteCount();
        ciuFinalUnits = cInterface->GetSentPacketCount();
        ciuFinalDatagrams = cInterface->GetSentDatagramCount();
        cInterface->Stop();
        cInterface.reset();
    }
}
