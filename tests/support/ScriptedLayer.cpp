#include "support/ScriptedLayer.h"

#include "networking/wire/StatusCodes.h"

#include <cstring>

ScriptedLayer::ScriptedLayer(uint32_t aiuMaxPacketSize)
{
    cMaxPacketSize = aiuMaxPacketSize;
    // A fresh layer has room for both; this file is built without gtest.
    static_cast<void>(RegisterTag("AF"));
    static_cast<void>(RegisterTag("PF"));
}

ScriptedLayer::~ScriptedLayer() = default;

void ScriptedLayer::AddUnit(const Bytes& aBytes)
{
    Step lStep{Step::UNIT, aBytes};
    cScript.push_back(std::move(lStep));
}

void ScriptedLayer::AddUnits(const std::vector<Bytes>& aUnits)
{
    for (const Bytes& lUnit : aUnits)
        AddUnit(lUnit);
}

void ScriptedLayer::AddTimeOut()
{
    cScript.push_back(Step{Step::TIMEOUT, {}});
}

void ScriptedLayer::AddFailure(int32_t aiStatus)
{
    Step lStep{Step::FAILURE, {}};
    lStep.miStatus = aiStatus;
    cScript.push_back(std::move(lStep));
}

void ScriptedLayer::AddOddResult(uint32_t aiuResult)
{
    Step lStep{Step::ODD, {}};
    lStep.miuResult = aiuResult;
    cScript.push_back(std::move(lStep));
}

void ScriptedLayer::Clear()
{
    cScript.clear();
    cRefusals.clear();
    cSent.clear();
    cSendCalls = 0;
    cReceiveCalls = 0;
    cExhaustedCalls = 0;
    cTimeoutsSeen.clear();
    cIndexesSeen.clear();
    cStatus = 0;
}

void ScriptedLayer::RefuseSend(uint32_t aiuCall, int32_t aiStatus)
{
    cRefusals.emplace_back(aiuCall, aiStatus);
}

Outcome ScriptedLayer::Send(Packet* apPacket)
{
    uint32_t liuCall = cSendCalls++;
    SentUnit lUnit;
    if (apPacket != nullptr) {
        if (apPacket->View().Data() != nullptr)
            lUnit.mBytes.assign(apPacket->View().Data(), apPacket->View().Data() + apPacket->GetSize());
        if (!apPacket->Protocol().Empty())
            lUnit.mProtocol = apPacket->Protocol().Text();
    }
    cSent.push_back(std::move(lUnit));
    for (const auto& lRefusal : cRefusals) {
        if (lRefusal.first == liuCall) {
            return Fail(lRefusal.second);
        }
    }
    return SUCCESSFUL;
}

Outcome ScriptedLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex)
{
    ++cReceiveCalls;
    cTimeoutsSeen.push_back(apiuTimeout != nullptr ? *apiuTimeout : 0xFFFFFFFFu);
    cIndexesSeen.push_back(aiuIndex);
    if (cScript.empty()) {
        ++cExhaustedCalls;
        return TIME_OUT;
    }
    Step lStep = std::move(cScript.front());
    cScript.pop_front();
    switch (lStep.mKind) {
    case Step::TIMEOUT:
        return TIME_OUT;
    case Step::FAILURE:
        return Fail(lStep.miStatus);
    case Step::ODD:
        // Only a cast can make a result outside the three.
        return static_cast<OutcomeResult>(lStep.miuResult);
    case Step::UNIT:
        break;
    }
    // Exactly the unit's size, so a reader that strays past it is caught by
    // the address sanitizer.
    cCurrent = std::make_unique<Packet>(static_cast<uint32_t>(lStep.mBytes.size()));
    std::memset(cszProtocol, 0, sizeof cszProtocol);
    if (!lStep.mBytes.empty()) {
        // Made its exact size: it fits.
        static_cast<void>(cCurrent->Append(static_cast<uint32_t>(lStep.mBytes.size()), lStep.mBytes.data()));
        std::memcpy(cszProtocol, lStep.mBytes.data(), lStep.mBytes.size() < 2 ? lStep.mBytes.size() : 2);
    }
    cCurrent->SetProtocol(ProtocolName::Of(cszProtocol));
    if (apPacket != nullptr)
        apPacket->ShareFrom(cCurrent.get());
    return SUCCESSFUL;
}
