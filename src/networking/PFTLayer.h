#pragma once

#include "networking/Layer.h"
#include "networking/ReedSolomonCodec.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AFPacket;
class CRC16Engine;
class FECProcessor;
class PFTPacket;
class PacketQueue;

// Cuts AF packets into PFT fragments on the way down (optionally carrying a
// Reed-Solomon protected, byte-interleaved image of the packet) and joins
// fragments back into AF packets on the way up, restoring lost fragments
// from the RS parity when the sender added it. One object serves one
// direction: Send and Receive share the sequence position.
class PFTLayer : public Layer {
public:
    enum : uint32_t {
        PFT_NONE = 0,
        PFT_NO_FRAGMENTATION = 1,
        PFT_FRAGMENTATION = 2,
        PFT_FEC = 3,
    };

    static constexpr uint32_t MAX_FRAGMENTS = 80;      // fragments of one packet we can collect
    static constexpr uint32_t MAX_GIVEN_UP = 20;       // lost fragments of one packet we track
    static constexpr uint32_t QUEUE_CAPACITY = 20;
    // Largest AF packet the receiving side rebuilds.
    static constexpr uint32_t REASSEMBLY_CAPACITY = 10012;
    static constexpr uint32_t MAX_DISTANCE = 10;       // fragments a unit may be off and still wait
    // Units one Receive may take from below before it gives up: a looping
    // recording that never completes a packet must not spin for ever.
    static constexpr uint32_t MAX_UNITS_PER_CALL = 4 * (MAX_FRAGMENTS + QUEUE_CAPACITY);
    static constexpr uint32_t RS_DATA_LENGTH = 207;
    static constexpr uint32_t RS_PARITY_LENGTH = 48;
    static constexpr uint32_t FRAGMENT_SPREAD_MS = 200; // the fragments of one packet spread over this
    // The joined payloads of a protected packet are its RS image, larger
    // than the AF packet: room for the image of the largest one (its rows
    // of 255 bytes at most, plus the padding of the last fragment).
    static constexpr uint32_t IMAGE_CAPACITY =
        (REASSEMBLY_CAPACITY + RS_DATA_LENGTH - 1) / RS_DATA_LENGTH * (RS_DATA_LENGTH + RS_PARITY_LENGTH) +
        MAX_FRAGMENTS;

    // Settings store key and value of the FEC strength.
    static constexpr const char* SETTINGS_KEY = "SOFTWARE\\VANTREL\\Drm\\Settings";
    static constexpr const char* SUPPORTED_ERRORS_VALUE = "PftSupportedErrors";

    PFTLayer();
    ~PFTLayer() override;

    uint32_t Send(Packet* apPacket) override;
    uint32_t Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    void SetAddressing(uint32_t aiuOn);
    // For a recording played in a loop: a first fragment behind the expected
    // position, with nothing collected yet, is where the file started again,
    // not a late duplicate, and starts a new packet.
    void SetRestartOnLateFirstFragment(bool abOn) { cbRestartOnLateFirst = abOn; }
    void SetMode(uint32_t aiuMode);

    // The pause after a fragment goes through this one function. It answers
    // false when the pause was cut short because the task must stop. Tests
    // put in one that records instead of sleeping; nullptr restores the
    // task-aware sleep. Answers the function that was in place.
    using SleepFunction = bool (*)(uint32_t aiuMilliseconds);
    static SleepFunction SetSleepFunction(SleepFunction apfSleep);

    // "PftSupportedErrors" as the store holds it, clamped to 1 .. 7;
    // unreadable gives 1.
    static uint32_t ReadSupportedErrors();

    int32_t cSubPacketCurrent = 0;
    int32_t cSubPacketTotal = -1;
    int32_t cSubPacketSize = -1;
    std::unique_ptr<Packet> cSubPacketList[MAX_FRAGMENTS];
    uint32_t cidwRxState = 1;
    ReedSolomonCodecPtr cpcRSEncoder;
    uint32_t cidwMode = PFT_NONE;
    uint32_t cidwAddressing = 0;
    uint16_t cwPSEQ = 0;
    uint32_t cidwFIDXIndex = 0;
    uint32_t cidwFCOUNT = 0xFFFFFFFFu;
    uint16_t cwSourceAddress = 0;
    uint16_t cwDestAddress = 0;
    char cszPayloadProtocol[3] = {0, 0, 0};
    uint32_t cidwSupportedErrors = 1;
    std::unique_ptr<PFTPacket> cpcCurrentPacket;
    std::unique_ptr<PacketQueue> cpcQueue;
    std::unique_ptr<Packet> cpcTempPacket;
    std::unique_ptr<CRC16Engine> cpcCRC;
    std::unique_ptr<FECProcessor> cpcFECProcessor;

private:
    // What one call of Receive remembers while it collects a packet.
    struct Collection;

    uint32_t SendFragment(const uint8_t* apPayload, uint32_t aiuLength, uint32_t aiuFindex,
                          uint32_t aiuFcount, bool abFEC, uint8_t aiuRSk, uint8_t aiuRSz);
    uint32_t SendFragmented(Packet* apPacket);
    uint32_t SendProtected(Packet* apPacket);
    static bool Pause(uint32_t aiuMilliseconds);
    void UpdateHeaderSize();

    // Receiving.
    enum class Unit { BARE_AF, FRAGMENT, ENDED };
    Unit TakeUnit(uint32_t* apiuTimeout, uint32_t* apiuResult);
    uint32_t ciuUnitsThisCall = 0;
    bool Usable(PFTPacket& aFragment) const;
    bool IsTooFar(uint16_t awPseq, uint32_t aiuFindex) const;
    bool IsBehind(uint16_t awPseq, uint32_t aiuFindex) const;
    bool cbRestartOnLateFirst = false;
    void Advance();
    void ResetCollection();
    bool CollectBareAF(const Packet& aUnit);
    bool CollectFragment(const PFTPacket& aUnit, Collection& aCollection);
    void GiveUpExpected();
    bool CountCollected();
    uint32_t Deliver(Packet* apPacket, Collection& aCollection);

    static std::atomic<SleepFunction> sSleepFunction;
};
