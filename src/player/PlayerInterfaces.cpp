#include "player/PlayerInterfaces.h"

#include "host/WorkingDirectory.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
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
    return aConsole.FailWithKey("ERROR: \"%s\" setting is too long for a DCP address (at most %zu characters)\n",
                                      apszKey, liuRoom);
}

} // namespace

PlayerInterfaces::PlayerInterfaces() = default;
PlayerInterfaces::~PlayerInterfaces() = default;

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

int PlayerInterfaces::Open(PlayerConsole& aConsole, const PlayerSettings& aSettings)
{
    cReceiverInterface = std::make_unique<DRMNetworkInterface>(0, RECEIVER_MAX_NETWORK_DELAY_MS);
    int liLength = std::snprintf(cszAddress, sizeof cszAddress, kReceiveAddressFormat, aSettings.cszInputFileName);
    if (liLength < 0 || static_cast<size_t>(liLength) >= sizeof cszAddress) {
        return FailTooLong(aConsole, "InputFileName", static_cast<size_t>(liLength),
                           std::strlen(aSettings.cszInputFileName));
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
            return aConsole.FailWithKey("ERROR: Unable to enter the folder \"%s\" of the settings: %s\n",
                                              lInputFolder.c_str(), lError.c_str());
        }
        lOpened = cReceiverInterface->Open(cszAddress, 0);
    }
    if (lOpened == FAILED) {
        return aConsole.FailWithKey("\nUnable to open port \"%s\" : Error %d", cszAddress,
                                          static_cast<int>(cReceiverInterface->GetStatus()));
    }
    if (cReceiverInterface->EnableMDI() == FAILED) {
        return aConsole.Fail("\nUnable to enable MDI \"%s\" : Error %d", cszAddress,
                                   static_cast<int>(cReceiverInterface->GetStatus()));
    }

    if (cbSettingsOutput) {
        liLength = std::snprintf(cszAddress, sizeof cszAddress, kSendAddressFormat, aSettings.cszDrmOutputAddress,
                                 static_cast<int>(aSettings.ciDrmOutputPort));
        if (liLength < 0 || static_cast<size_t>(liLength) >= sizeof cszAddress) {
            return FailTooLong(aConsole, "DrmOutputAddress", static_cast<size_t>(liLength),
                               std::strlen(aSettings.cszDrmOutputAddress));
        }
        cOutputs.Add(cszAddress, aSettings.cszDrmOutputAddress);
    }
    for (const std::string& lAddress : cListedOutputs) {
        DCPAddress lParsed;
        static_cast<void>(lParsed.Parse(lAddress.c_str()));
        cOutputs.Add(lAddress, lParsed.mszName);
    }
    const int liOpened = cOutputs.Open(aConsole);
    if (liOpened != PlayerConsole::CONTINUE) {
        return liOpened;
    }

    // Both tasks start with the first unit sent (Send): until then the
    // playout reads the recording in its own thread.
    return PlayerConsole::CONTINUE;
}

Outcome PlayerInterfaces::ReceiveMDI(MDIUnit* apUnit)
{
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
    return cReceiverInterface->ReceiveMDI(apUnit);
}

void PlayerInterfaces::StartReceiver()
{
    // Start cannot fail on an interface that Open opened.
    cbReceiverStarted = true;
    static_cast<void>(cReceiverInterface->Start());
}

int32_t PlayerInterfaces::GetReceiveStatus()
{
    return cReceiverInterface->GetStatus();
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
        if (!cbReceiverStarted) {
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

void PlayerInterfaces::StopAndDelete()
{
    if (cReceiverInterface) {
        cReceiverInterface->Stop();
        cReceiverInterface.reset();
    }
    cOutputs.Stop();
}
