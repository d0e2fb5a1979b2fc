#pragma once

// What the PFT receive tests share: the test clock and a receiver over a scripted lower layer.

#include "networking/layers/PFTLayer.h"

#include "networking/wire/PFTPacket.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/StepTask.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace pftreceivetest {

using pfttest::Bytes;
using pfttest::FragmentFields;

inline std::atomic<uint64_t> sNowMs{1000000};

// The receivers' clock: the time the test sets in sNowMs.
class TestNow final : public MonotonicClock {
public:
    uint64_t NowMs() override { return sNowMs.load(); }
    bool SleepUntilMs(uint64_t) override { return true; }
};
inline TestNow sTestNow;

class PFTLayerReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cRx = MakeReceiver(cLower);
    }

    static std::unique_ptr<PFTLayer> MakeReceiver(ScriptedLayer& aLower)
    {
        auto lRx = std::make_unique<PFTLayer>();
        lRx->SetClock(sTestNow);
        lRx->SetLowerLayer(&aLower);
        lRx->SetAddressing(0);
        lRx->SetMode(PFTLayer::PFT_FRAGMENTATION);
        EXPECT_EQ(lRx->RegisterTag("AF"), SUCCESSFUL);
        return lRx;
    }

    // The fragments a sending layer makes of one AF packet.
    std::vector<Bytes> Send(const Bytes& aAf, uint32_t aiuMode, uint16_t awPseq, uint32_t aiuErrors = 1)
    {
        ScriptedLayer wire{1472};
        PFTLayer tx;
        tx.SetClock(cSleeps);
        tx.SetLowerLayer(&wire);
        tx.SetMode(aiuMode);
        tx.SetSupportedErrors(aiuErrors);
        EXPECT_EQ(tx.RegisterTag("AF"), SUCCESSFUL);
        tx.cFragmenter.cwPSEQ = awPseq;
        Packet unit(uint32_t(aAf.size()));
        EXPECT_EQ(unit.Append(uint32_t(aAf.size()), aAf.data()), SUCCESSFUL);
        unit.cProtocol = "AF";
        EXPECT_EQ(tx.Send(&unit), SUCCESSFUL);
        std::vector<Bytes> out;
        for (auto& s : wire.cSent)
            out.push_back(s.mBytes);
        return out;
    }

    // Plain fragments of a payload cut into pieces of aiSize bytes.
    static std::vector<Bytes> Plain(uint16_t awPseq, const Bytes& aData, size_t aiSize)
    {
        std::vector<Bytes> out;
        uint32_t count = uint32_t((aData.size() + aiSize - 1) / aiSize);
        for (uint32_t j = 0; j < count; ++j) {
            size_t from = j * aiSize, to = std::min(aData.size(), from + aiSize);
            out.push_back(pfttest::Fragment({awPseq, j, count}, Bytes(aData.begin() + from, aData.begin() + to)));
        }
        return out;
    }

    static Bytes Af(uint16_t awSeed, size_t aiSize = 300) { return pfttest::AfPacketOfSize(aiSize, awSeed, awSeed); }

    Outcome Receive(Bytes* apOut = nullptr, uint32_t aiuTimeout = 321)
    {
        return ReceiveFrom(*cRx, apOut, aiuTimeout);
    }

    static Outcome ReceiveFrom(PFTLayer& aRx, Bytes* apOut, uint32_t aiuTimeout = 321)
    {
        Packet out(0);
        uint32_t timeout = aiuTimeout;
        Outcome res = aRx.Receive(&out, &timeout, 0);
        if (res == SUCCESSFUL && apOut)
            *apOut = Bytes(out.cBuffer, out.cBuffer + out.GetSize());
        return res;
    }

    // Every packet the layer hands up until the script runs out.
    std::vector<Bytes> ReceiveAll()
    {
        std::vector<Bytes> lGot;
        for (int n = 0; n < 10000 && cLower.cExhaustedCalls == 0; ++n) {
            Bytes lOne;
            if (Receive(&lOne) == SUCCESSFUL)
                lGot.push_back(lOne);
        }
        return lGot;
    }

    TempDir cDir;
    pfttest::SleepRecorder cSleeps;
    ScriptedLayer cLower{1472};
    std::unique_ptr<PFTLayer> cRx;
};

} // namespace pftreceivetest
