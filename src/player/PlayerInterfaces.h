#pragma once

#include "player/PlayerDiagnostics.h"
#include "player/PlayerOutputs.h"
#include "player/UnitSink.h"
#include "player/UnitSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CapturePlayback;
class DRMNetworkInterface;
class MonotonicClock;
class PlayerConsole;
class PlayerSettings;

// The two ends of the player: a receiving interface that reads the
// recording (or, for a packet capture, a reader of its DCP feed) and a
// sending one that plays it to the UDP destination. They are the playout's
// unit source and sink.
class PlayerInterfaces final : public UnitSource, public UnitSink {
public:
    // The DCP address buffer holds this many characters and its terminator.
    static constexpr uint32_t ADDRESS_SIZE = 100;
    static constexpr uint32_t RECEIVER_MAX_NETWORK_DELAY_MS = 6000;

    PlayerInterfaces();
    // Before Open: the destinations the command line names, sent to after
    // the settings file's one, which abSettingsOutput false leaves out.
    void SetListedOutputs(const std::vector<std::string>& aAddresses, bool abSettingsOutput);
    ~PlayerInterfaces() override;
    // Before Open: the clocks of the receiving stack and of the sending
    // ones (views), the host's unless set.
    void SetStackClocks(MonotonicClock& aReceiving, MonotonicClock& aSending);
    PlayerInterfaces(const PlayerInterfaces&) = delete;
    PlayerInterfaces& operator=(const PlayerInterfaces&) = delete;

    // Builds and opens both interfaces, the receiving side first in each
    // step, printing the message of the first failure. Their tasks start
    // with the first unit sent; the units before it are read in the
    // caller's thread (the receiving task starts earlier where the
    // recording makes the reading pause). Answers PlayerConsole::CONTINUE or
    // an exit status.
    int Open(PlayerConsole& aConsole, const PlayerSettings& aSettings);

    // The playout's source and sink; receives and sends only once Open
    // has succeeded.
    Outcome ReceiveMDI(MDIUnit* apUnit) override;
    Outcome ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast) override;
    int32_t GetReceiveStatus() override;
    std::string GetReceiveFailure() override;
    bool Send(MDIUnit* apUnit) override;
    int32_t GetSendStatus() override;
    uint64_t GetSentCount() const override;
    SendFigures GetSendFigures() const override;
    std::string GetSendFailure(int32_t aiStatus) override;

    // Stops and deletes the receiver, then the sender.
    void StopAndDelete() override;

    DRMNetworkInterface* GetReceiver() const { return cReceiverInterface.get(); }
    // The capture played instead of a recording; null for a recording.
    CapturePlayback* GetCapture() const { return cCapture.get(); }
    // The first output's sending interface, and every output's.
    DRMNetworkInterface* GetSender() const;
    std::vector<DRMNetworkInterface*> GetSenders() const { return cOutputs.Interfaces(); }
    const PlayerOutputs& GetOutputs() const { return cOutputs; }

    // Run once, on the sending thread, right after the first unit has gone
    // down the sending stack and the sending task has started: set-up the
    // first datagram need not wait for.
    void SetAfterFirstSend(std::function<void()> aStep) { cAfterFirstSend = std::move(aStep); }

    // The messages of both stacks, the last one kept for the causes.
    PlayerDiagnostics& GetDiagnostics() { return cDiagnostics; }

    // The receiving end of a recording (an interface on the file) or of a
    // capture, opened apart from the playout for a reload.
    struct Receiving {
        std::unique_ptr<CapturePlayback> mCapture;
        std::unique_ptr<DRMNetworkInterface> mReceiver;
    };
    // Opens the receiving end of aSettings as Open does, with the same
    // messages on aConsole, without touching the one played from; any
    // thread. Answers PlayerConsole::CONTINUE or an exit status.
    int OpenReceiving(PlayerConsole& aConsole, const PlayerSettings& aSettings, Receiving* apReceiving);
    // Puts an opened receiving end in the place of the one played from,
    // its task started if the old one's was; answers the old one, for the
    // caller to stop and delete. On the thread that receives.
    Receiving SwapReceiving(Receiving aReceiving);

private:
    int OpenReceiver(PlayerConsole& aConsole, const PlayerSettings& aSettings);

    PlayerDiagnostics cDiagnostics;
    std::string cDestination;
    std::unique_ptr<CapturePlayback> cCapture;
    std::unique_ptr<DRMNetworkInterface> cReceiverInterface;
    MonotonicClock* cpReceivingClock = nullptr;
    PlayerOutputs cOutputs;
    std::vector<std::string> cListedOutputs;
    bool cbSettingsOutput = true;
    char cszAddress[ADDRESS_SIZE] = {};
    std::function<void()> cAfterFirstSend;
    void StartReceiver();

    bool cbSenderStarted = false;
    bool cbReceiverStarted = false;
};
