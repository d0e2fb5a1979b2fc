#ifndef SUPPORT_SCRIPTEDLAYER_H
#define SUPPORT_SCRIPTEDLAYER_H

#include "networking/layers/Layer.h"
#include "networking/wire/Packet.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// A fake lower layer. Receive hands out a scripted list of units (or
// time-outs and failures) one per call, the way a transport does: the
// caller's packet becomes a view of the unit, with cProtocol taken from its
// first two bytes, valid until the next Receive. Send records a copy of
// every packet it is given and can be told to refuse some of them.
class ScriptedLayer : public Layer {
public:
    using Bytes = std::vector<uint8_t>;

    // aiuMaxPacketSize: the limit layers above derive theirs from.
    explicit ScriptedLayer(uint32_t aiuMaxPacketSize = 1472);
    ~ScriptedLayer() override;

    // Script for Receive, consumed in order. When it runs out, Receive
    // answers TIME_OUT (and counts it in ExhaustedCalls).
    void AddUnit(const Bytes& aBytes);
    void AddUnits(const std::vector<Bytes>& aUnits);
    void AddTimeOut();
    void AddFailure(int32_t aiStatus);
    // Answers a result value outside the three known ones.
    void AddOddResult(uint32_t aiuResult);
    size_t Pending() const { return cScript.size(); }
    // Forgets the script, the refusals and everything recorded.
    void Clear();

    // Send number aiuCall (0 = first) fails and leaves aiStatus as status.
    void RefuseSend(uint32_t aiuCall, int32_t aiStatus);

    Outcome Send(Packet* apPacket) override;
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    struct SentUnit {
        Bytes mBytes;
        std::string mProtocol;
    };
    std::vector<SentUnit> cSent;          // every packet offered, accepted or not
    uint32_t cSendCalls = 0;
    uint32_t cReceiveCalls = 0;
    uint32_t cExhaustedCalls = 0;
    std::vector<uint32_t> cTimeoutsSeen;  // *timeout at each Receive (0xFFFFFFFF for none)
    std::vector<uint32_t> cIndexesSeen;

private:
    struct Step {
        enum Kind { UNIT, TIMEOUT, FAILURE, ODD } mKind;
        Bytes mBytes;
        int32_t miStatus = 0;
        uint32_t miuResult = 0;
    };
    std::deque<Step> cScript;
    std::vector<std::pair<uint32_t, int32_t>> cRefusals;
    // The unit handed out last; views of it stay valid until the next call.
    std::unique_ptr<Packet> cCurrent;
    char cszProtocol[3] = {0, 0, 0};
};

#endif
