#include "player/PlayerInterfaces.h"

#include "drmutil/CNameResolutionDaemon.h"
#include "drmutil/Resolve.h"
#include "host/CaptureFile.h"
#include "host/WorkingDirectory.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "player/CapturePlayback.h"
#include "player/FailureCause.h"
#include "player/PlayerConsole.h"
#include "player/PlayerSettings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kReceiveAddressFormat = "dcp.file.pft:%s:0:0";
constexpr const char* kSendAddressFormat = "dcp.udp.pft://%s:%d";

// A setting that would not fit into the address buffer is refused, not cut:
// a cut name would open another file or another host.
int FailTooLong(PlayerConsole& aConsole, const char* apszKey, size_t aiuAddressLength, size_t aiuValueLength)
{
    size_t liuRoom = PlayerInterfaces::ADDRESS_SIZE - 1 - (aiuAddressLength - aiuValueLength);
    aConsole.SetCause(PlayerConsole::Blame::SETUP, std::string(apszKey) + " has " + std::to_string(aiuValueLength) +
                                                       " characters, a DCP address has room for " +
                                                       std::to_string(liuRoom));
    return aConsole.FailWithKey("ERROR: \"%s\" setting is too long for a DCP address (at most %zu characters)\n",
                                      apszKey, liuRoom);
}

} // namespace

PlayerInterfaces::PlayerInterfaces() = default;
PlayerInterfaces::~PlayerInterfaces() = default;

void PlayerInterfaces::SetStackClocks(MonotonicClock& aReceiving, MonotonicClock& aSending)
{
    cpReceivingClock = &aReceiving;
    cOutputs.SetClock(aSending);
}

void PlayerInterfaces::SetListedOutputs(const std::vector<std::string>& aAddresses, bool abSettingsOutput)
{
    cListedOutputs = aAddresses;
    cbSettingsOutput = abSettingsOutput;
    cOutputs.SetListed(!aAddresses.empty());
}

DRMNetworkInterface* PlayerInterfaces::GetSender() const
{
    return cOutputs.Size() == 0 ? nullptr : cOutputs.At(0).GetInterface();
}

int PlayerInterfaces::OpenReceiver(PlayerConsole& aConsole, const PlayerSettings& aSettings)
{
    Receiving lReceiving;
    const int liStatus = OpenReceiving(aConsole, aSettings, &lReceiving);
    cCapture = std::move(lReceiving.mCapture);
    cReceiverInterface = std::move(lReceiving.mReceiver);
    return liStatus;
}

PlayerInterfaces::Receiving PlayerInterfaces::SwapReceiving(Receiving aReceiving)
{
    std::swap(cCapture, aReceiving.mCapture);
    std::swap(cReceiverInterface, aReceiving.mReceiver);
    if (cbReceiverStarted && cReceiverInterface) {
        static_cast<void>(cReceiverInterface->Start());
    }
    return aReceiving;
}

int PlayerInterfaces::OpenReceiving(PlayerConsole& aConsole, const PlayerSettings& aSettings, Receiving* apReceiving)
{
    // Its own buffer: a reload opens a recording while the playout runs.
    char lszAddress[ADDRESS_SIZE] = {};
    std::unique_ptr<CapturePlayback>& lCapture = apReceiving->mCapture;
    std::unique_ptr<DRMNetworkInterface>& lReceiver = apReceiving->mReceiver;
    int liLength = std::snprintf(lszAddress, sizeof lszAddress, kReceiveAddressFormat, aSettings.cszInputFileName);
    if (liLength < 0 || static_cast<size_t>(liLength) >= sizeof lszAddress) {
        return FailTooLong(aConsole, "InputFileName", static_cast<size_t>(liLength),
                           std::strlen(aSettings.cszInputFileName));
    }
    const std::string lPath = aSettings.GetInputPath();
    // A packet capture, told by its first bytes, is played by a reader of
    // its DCP feed; anything else is a recording for the file transport.
    if (CaptureFile::IsCapture(lPath)) {
        lCapture = std::make_unique<CapturePlayback>(cDiagnostics);
        std::string lWhy;
        if (!lCapture->Open(lPath, &lWhy)) {
            lCapture.reset();
            aConsole.SetCause(PlayerConsole::Blame::SETUP, lWhy);
            return aConsole.FailWithKey("\nUnable to open port \"%s\" : Error %d", lszAddress,
                                        static_cast<int>(FILE_OPEN_FAILED));
        }
        return PlayerConsole::CONTINUE;
    }
    lReceiver = std::make_unique<DRMNetworkInterface>(0, RECEIVER_MAX_NETWORK_DELAY_MS, cDiagnostics);
    if (cpReceivingClock != nullptr) {
        lReceiver->SetClock(*cpReceivingClock);
    }
    Outcome lOpened = FAILED;
    {
        // The file layer reads the whole recording while it opens, so the
        // settings file's folder is needed for this call only; the name in
        // the address keeps its own rules.
        WorkingDirectory lFolder;
        std::string lError;
        const std::string& lInputFolder = aSettings.GetInputFolder();
        if (!lInputFolder.empty() && !lFolder.Enter(lInputFolder, &lError)) {
            aConsole.SetCause(PlayerConsole::Blame::SETUP,
                              "the folder \"" + lInputFolder + "\" of the settings cannot be entered: " + lError);
            return aConsole.FailWithKey("ERROR: Unable to enter the folder \"%s\" of the settings: %s\n",
                                        lInputFolder.c_str(), lError.c_str());
        }
        lOpened = lReceiver->Open(lszAddress, 0);
    }
    if (lOpened == FAILED) {
        const int32_t liStatus = lReceiver->GetStatus();
        // A full table is the process's limit, not the recording's fault.
        const bool lbTableFull = !FailureCause::TableFull(liStatus).empty();
        aConsole.SetCause(lbTableFull ? PlayerConsole::Blame::RUN : PlayerConsole::Blame::SETUP,
                          FailureCause::RecordingOpen(aSettings.cszInputFileName, lPath, liStatus,
                                                      cDiagnostics.LastMessage()));
        return aConsole.FailWithKey("\nUnable to open port \"%s\" : Error %d", lszAddress,
                                    static_cast<int>(liStatus));
    }
    if (lReceiver->EnableMDI() == FAILED) {
        const int32_t liStatus = lReceiver->GetStatus();
        if (!FailureCause::TableFull(liStatus).empty()) {
            aConsole.SetCause(PlayerConsole::Blame::RUN,
                              FailureCause::RecordingOpen(aSettings.cszInputFileName, lPath, liStatus, ""));
        }
        return aConsole.Fail("\nUnable to enable MDI \"%s\" : Error %d", lszAddress, static_cast<int>(liStatus));
    }
    return PlayerConsole::CONTINUE;
}

int PlayerInterfaces::Open(PlayerConsole& aConsole, const PlayerSettings& aSettings)
{
    const int liReceiver = OpenReceiver(aConsole, aSettings);
    if (liReceiver != PlayerConsole::CONTINUE) {
        return liReceiver;
    }

    if (cbSettingsOutput) {
        const int liLength = std::snprintf(cszAddress, sizeof cszAddress, kSendAddressFormat,
                                           aSettings.cszDrmOutputAddress,
                                           static_cast<int>(aSettings.ciDrmOutputPort));
        if (liLength < 0 || static_cast<size_t>(liLength) >= sizeof cszAddress) {
            return FailTooLong(aConsole, "DrmOutputAddress", static_cast<size_t>(liLength),
                               std::strlen(aSettings.cszDrmOutputAddress));
        }
        cOutputs.Add(cszAddress, aSettings.cszDrmOutputAddress,
                     std::string(aSettings.cszDrmOutputAddress) + ":" + std::to_string(aSettings.ciDrmOutputPort));
    }
    for (const std::string& lAddress : cListedOutputs) {
        DCPAddress lParsed;
        static_cast<void>(lParsed.Parse(lAddress.c_str()));
        cOutputs.Add(lAddress, lParsed.mszName, std::string(lParsed.mszName) + ":" + std::to_string(lParsed.miNumber));
    }
    cDestination = cOutputs.Reported() != nullptr ? cOutputs.Reported()->Destination() : "";
    const int liOutputs = cOutputs.Open(aConsole, cDiagnostics);
    if (liOutputs != PlayerConsole::CONTINUE) {
        return liOutputs;
    }

    // Both tasks start with the first unit sent (Send): until then the
    // playout reads the recording in its own thread.
    return PlayerConsole::CONTINUE;
}

Outcome PlayerInterfaces::ReceiveMDI(MDIUnit* apUnit)
{
    return ReceiveMDIWithin(apUnit, RECEIVER_MAX_NETWORK_DELAY_MS, true);
}

Outcome PlayerInterfaces::ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast)
{
    if (cCapture) {
        return cCapture->Next(apUnit);
    }
    if (!cbReceiverStarted && cReceiverInterface->cMDIEnabled != 0) {
        // The units before the first send are read here, not handed over by
        // a task that has to wake. Where the recording makes the reading
        // pause (it is broken or ends), the task takes over at once and the
        // time-out and its messages are the task's as always.
        if (cReceiverInterface->ReceiveBeforeStart(apUnit, cReceiverInterface->cMDIIndex)) {
            return SUCCESSFUL;
        }
        StartReceiver();
    }
    if (cReceiverInterface->cMDIEnabled == 0) {
        return cReceiverInterface->ReceiveMDI(apUnit);
    }
    // 0 would wait without limit.
    uint32_t liuWait = aiuWaitMs == 0 ? 1 : aiuWaitMs;
    cDiagnostics.MuteTimeOutLine(!abLast);
    const Outcome lResult = cReceiverInterface->Receive(apUnit, &liuWait, cReceiverInterface->cMDIIndex);
    cDiagnostics.MuteTimeOutLine(false);
    return lResult;
}

void PlayerInterfaces::StartReceiver()
{
    // Start cannot fail on an interface that Open opened.
    cbReceiverStarted = true;
    static_cast<void>(cReceiverInterface->Start());
}

int32_t PlayerInterfaces::GetReceiveStatus()
{
    return cCapture ? static_cast<int32_t>(RECEIVE_FAILED) : cReceiverInterface->GetStatus();
}

std::string PlayerInterfaces::GetReceiveFailure()
{
    if (cCapture) {
        return cCapture->Error();
    }
    return cDiagnostics.LastMessage();
}

bool PlayerInterfaces::Send(MDIUnit* apUnit)
{
    // A full send queue drops the copy and writes the error trace; the
    // playout goes on all the same. The interface only queues, so its
    // outcome is always SUCCESSFUL; what goes wrong later is in its status.
    // The first unit goes down each sending stack in this thread and each
    // sending task starts after it: the first datagram waits neither for
    // a thread to be made nor for one to wake. What goes wrong is in the
    // status, as for a queued unit.
    if (cOutputs.Send(apUnit)) {
        cbSenderStarted = true;
        // The receiving task fills the FIFO during the first unit's 400 ms,
        // and exists before the step below gives it its priority.
        if (!cbReceiverStarted && cReceiverInterface) {
            StartReceiver();
        }
    }
    if (cAfterFirstSend) {
        const std::function<void()> lStep = std::move(cAfterFirstSend);
        cAfterFirstSend = nullptr;
        lStep();
    }
    return true;
}

int32_t PlayerInterfaces::GetSendStatus()
{
    return cOutputs.ReadStatus();
}

uint64_t PlayerInterfaces::GetSentCount() const
{
    return cOutputs.SentCount();
}

UnitSink::SendFigures PlayerInterfaces::GetSendFigures() const
{
    const PlayerOutput::Figures lTotal = cOutputs.TotalFigures();
    SendFigures lFigures;
    lFigures.miuDatagrams = lTotal.miuDatagrams;
    lFigures.miuBytes = lTotal.miuBytes;
    lFigures.miuFailedSends = lTotal.miuFailed;
    return lFigures;
}

std::string PlayerInterfaces::GetSendFailure(int32_t aiStatus)
{
    std::string lAddress = cDestination.substr(0, cDestination.rfind(':'));
    bool lbProbeFailed = false;
    uint32_t liuUnanswered = 0;
    for (const AddressEntry& lEntry : CNameResolutionDaemon::GetAddressList()) {
        if (lAddress == lEntry.miAddress) {
            lbProbeFailed = lEntry.miStatus == ADDRESS_FAILED;
            liuUnanswered = lEntry.miFailedTests;
        }
    }
    return FailureCause::SendFailure(cDestination, aiStatus, lbProbeFailed && aiStatus == SEND_FAILED,
                                     liuUnanswered, Resolve::LastOutcome(), cDiagnostics.LastMessage());
}

void PlayerInterfaces::StopAndDelete()
{
    if (cReceiverInterface) {
        cReceiverInterface->Stop();
        cReceiverInterface.reset();
    }
    cOutputs.Stop();
}
