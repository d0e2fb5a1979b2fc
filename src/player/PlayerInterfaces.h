#pragma once

#include <cstdint>
#include <memory>

class DRMNetworkInterface;
class PlayerSettings;

// The two ends of the player: a receiving interface that reads the
// recording and a sending one that plays it to the UDP destination.
class PlayerInterfaces {
public:
    // The DCP address buffer holds this many characters and its terminator.
    static constexpr uint32_t ADDRESS_SIZE = 100;
    static constexpr uint32_t RECEIVER_MAX_NETWORK_DELAY_MS = 6000;

    PlayerInterfaces();
    ~PlayerInterfaces();

    // Builds, opens and starts both interfaces, the receiving side first in
    // each step, printing the message of the first failure. Answers
    // PlayerConsole::CONTINUE or an exit status.
    int Open(const PlayerSettings& aSettings);

    // Stops and deletes the receiver, then the sender.
    void StopAndDelete();

    DRMNetworkInterface* GetReceiver() const { return cReceiverInterface.get(); }
    DRMNetworkInterface* GetSender() const { return cSenderInterface.get(); }

private:
    std::unique_ptr<DRMNetworkInterface> cReceiverInterface;
    std::unique_ptr<DRMNetworkInterface> cSenderInterface;
    char cszAddress[ADDRESS_SIZE] = {};
};
