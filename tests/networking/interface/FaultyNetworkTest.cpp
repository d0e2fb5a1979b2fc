// The receiving stack (PFT and AF layers) behind a network that loses,
// repeats, reorders and damages datagrams and puts junk between them, with
// fixed seeds. What must come up is exact: every packet the network left
// recoverable (all fragments intact without FEC; at most E + 1 missing with
// FEC strength E), each once, byte for byte as sent, and nothing else.

#include "networking/layers/AFLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/StatusCodes.h"
#include "support/ManualClock.h"
#include "support/FaultyWire.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using faulttest::Bytes;
using faulttest::Faults;
using faulttest::Junk;

namespace {

constexpr uint32_t kUnits = 64;

// Packets in flight never age: every loss is left to the reassembler's
// limits, not to a slow machine.
ManualClock& FrozenClock()
{
    static ManualClock* spClock = new ManualClock(5000);
    return *spClock;
}

// TAG payload of unit n: its number, then a pattern; sizes that make one
// to three fragments without FEC.
Bytes Payload(uint32_t aiuUnit)
{
    static const size_t kSizes[] = {300, 1700, 3500, 900};
    Bytes lBytes = pfttest::Pattern(kSizes[aiuUnit % 4], aiuUnit);
    for (int i = 0; i < 4; ++i)
        lBytes[size_t(i)] = uint8_t(aiuUnit >> (8 * i));
    return lBytes;
}

// The datagrams a sending AF and PFT layer make of every unit; packet n
// goes under Pseq n.
std::vector<Bytes> Sent(uint32_t aiuMode, uint32_t aiuErrors)
{
    pfttest::SleepRecorder lNoPauses;
    ScriptedLayer lWire{1472};
    PFTLayer lPft;
    lPft.SetClock(lNoPauses);
    lPft.SetLowerLayer(&lWire);
    lPft.SetMode(aiuMode);
    lPft.SetSupportedErrors(aiuErrors);
    EXPECT_EQ(lPft.RegisterTag("AF"), SUCCESSFUL);
    AFLayer lAf;
    lAf.cCrcFlag = 1;
    lAf.SetLowerLayer(&lPft);
    EXPECT_EQ(lAf.RegisterTag("T"), SUCCESSFUL);
    for (uint32_t n = 0; n < kUnits; ++n) {
        const Bytes lPayload = Payload(n);
        Packet lTag(uint32_t(lPayload.size()));
        EXPECT_EQ(lTag.Append(uint32_t(lPayload.size()), lPayload.data()), SUCCESSFUL);
        lTag.SetProtocol("T");
        EXPECT_EQ(lAf.Send(&lTag), SUCCESSFUL);
    }
    std::vector<Bytes> lOut;
    for (const auto& lSent : lWire.cSent)
        lOut.push_back(lSent.mBytes);
    return lOut;
}

struct Received {
    std::map<uint32_t, uint32_t> mTimes; // unit -> times handed up
    uint32_t miuForeign = 0;             // handed up but not a unit as sent
    ReceiveCounters mCounters;
};

Received ReceiveAll(const std::vector<Bytes>& aDatagrams, uint32_t aiuMode)
{
    ScriptedLayer lSource{1472};
    lSource.AddUnits(aDatagrams);
    PFTLayer lPft;
    lPft.SetClock(FrozenClock());
    lPft.SetLowerLayer(&lSource);
    lPft.SetMode(aiuMode);
    EXPECT_EQ(lPft.RegisterTag("AF"), SUCCESSFUL);
    AFLayer lAf;
    lAf.cCrcFlag = 1;
    lAf.SetLowerLayer(&lPft);
    EXPECT_EQ(lAf.RegisterTag("T"), SUCCESSFUL);
    Received lOutcome;
    // Until the source has run dry and the layers have nothing left.
    for (int n = 0; n < 100000; ++n) {
        Packet lOut(0);
        uint32_t liuTimeout = 0;
        const Outcome liuResult = lAf.Receive(&lOut, &liuTimeout, 0);
        if (liuResult != SUCCESSFUL) {
            if (lSource.cExhaustedCalls > 0)
                break;
            continue;
        }
        const Bytes lGot(lOut.View().Data(), lOut.View().Data() + lOut.GetSize());
        uint32_t liuUnit = 0;
        for (int i = 0; i < 4 && lGot.size() >= 4; ++i)
            liuUnit |= uint32_t(lGot[size_t(i)]) << (8 * i);
        if (liuUnit < kUnits && lGot == Payload(liuUnit))
            ++lOutcome.mTimes[liuUnit];
        else
            ++lOutcome.miuForeign;
    }
    lOutcome.mCounters = lPft.GetCounters();
    lOutcome.mCounters += lAf.GetCounters();
    return lOutcome;
}

struct Scenario {
    std::string mName;
    Faults mFaults;
    // Run with every FEC strength; junk is the same for all, so it runs
    // with the first two only.
    bool mbAllStrengths = true;
};

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> lList;
    auto lAdd = [&](const std::string& aName, Faults aFaults) {
        aFaults.seed = uint32_t(1000 + lList.size());
        lList.push_back({aName, aFaults, aFaults.junk == Junk::NONE});
    };
    Faults lTwice;
    lTwice.duplicate = 0.2;
    lAdd("20% twice", lTwice);
    Faults lReorder;
    lReorder.reorder = 3;
    lAdd("reordered within 3", lReorder);
    Faults lBoth = lTwice;
    lBoth.reorder = 3;
    lAdd("20% twice, reordered within 3", lBoth);
    Faults lLoss;
    lLoss.loss = 0.05;
    lAdd("5% lost", lLoss);
    Faults lAll = lBoth;
    lAll.loss = 0.05;
    lAdd("5% lost, 20% twice, reordered within 3", lAll);
    for (Junk lKind : faulttest::AllJunk()) {
        Faults lJunk = lAll;
        lJunk.junk = lKind;
        lJunk.junkEvery = 1;
        lAdd(std::string("as above, junk after each: ") + faulttest::JunkName(lKind), lJunk);
    }
    Faults lBits = lBoth;
    lBits.corrupt = 0.03;
    lAdd("3% with a flipped bit, 20% twice, reordered within 3", lBits);
    return lList;
}

struct Config {
    const char* mName;
    uint32_t miuMode;
    uint32_t miuErrors;
};

const Config kConfigs[] = {
    {"no FEC", PFTLayer::PFT_FRAGMENTATION, 1},
    {"FEC, E 1", PFTLayer::PFT_FEC, 1},
    {"FEC, E 3", PFTLayer::PFT_FEC, 3},
};

class FaultyNetworkTest : public ::testing::Test {
protected:
    TempDir cDir;
};

} // namespace

TEST_F(FaultyNetworkTest, EveryRecoverablePacketComesUpOnceAndNothingElse)
{
    for (const Config& lConfig : kConfigs) {
        const std::vector<Bytes> lSent = Sent(lConfig.miuMode, lConfig.miuErrors);
        for (const Scenario& lScenario : Scenarios()) {
            if (!lScenario.mbAllStrengths && &lConfig != &kConfigs[0] && &lConfig != &kConfigs[1])
                continue;
            SCOPED_TRACE(std::string(lConfig.mName) + ": " + lScenario.mName);
            faulttest::FaultyWire lWire(lScenario.mFaults);
            const Received lOutcome = ReceiveAll(lWire.Carry(lSent), lConfig.miuMode);
            const bool lbFec = lConfig.miuMode == PFTLayer::PFT_FEC;

            uint32_t liuRecoverable = 0;
            uint32_t liuDamaged = 0;
            uint32_t liuMissingAll = 0;
            for (uint32_t n = 0; n < kUnits; ++n) {
                const uint16_t lwPseq = uint16_t(n);
                const uint32_t liuMissing = lWire.Missing(lwPseq);
                const bool lbDamaged = lWire.Damaged(lwPseq);
                liuMissingAll += liuMissing;
                const bool lbRecoverable = !lbDamaged && liuMissing <= (lbFec ? lConfig.miuErrors + 1 : 0);
                liuRecoverable += lbRecoverable ? 1 : 0;
                liuDamaged += lbDamaged ? 1 : 0;
                auto lFound = lOutcome.mTimes.find(n);
                const uint32_t liuTimes = lFound == lOutcome.mTimes.end() ? 0 : lFound->second;
                EXPECT_LE(liuTimes, 1u) << "unit " << n << " handed up twice";
                if (lbRecoverable) {
                    EXPECT_EQ(liuTimes, 1u) << "unit " << n << " lost, " << liuMissing << " of "
                                            << lWire.Fragments(lwPseq) << " fragments missing";
                }
                // Without FEC nothing more can come up: a packet short of a
                // fragment is lost, and no more than those are.
                if (!lbFec && liuMissing > 0) {
                    EXPECT_EQ(liuTimes, 0u) << "unit " << n;
                }
            }
            EXPECT_EQ(lOutcome.miuForeign, 0u) << "a corrupted unit was handed up";
            // The cases mean what they say.
            EXPECT_GT(liuRecoverable, kUnits / 2);
            if (lScenario.mFaults.loss > 0) {
                EXPECT_GT(liuMissingAll, 0u) << "the network lost nothing";
            }
            if (lScenario.mFaults.corrupt > 0) {
                EXPECT_GT(liuDamaged, 0u);
            }
            if (lScenario.mFaults.duplicate > 0) {
                EXPECT_GT(lOutcome.mCounters.miuDuplicates, 0u);
            }
            if (lScenario.mFaults.junk != Junk::NONE) {
                EXPECT_GT(lOutcome.mCounters.miuNotDcp + lOutcome.mCounters.miuBadHeaderCrc +
                              lOutcome.mCounters.miuBadHeader + lOutcome.mCounters.miuBadAfCrc +
                              lOutcome.mCounters.miuGivenUp,
                          0u);
            }
        }
    }
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}
