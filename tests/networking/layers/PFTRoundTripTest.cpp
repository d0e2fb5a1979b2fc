#include "networking/layers/PFTLayer.h"

#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>

using pfttest::Bytes;

namespace {

class PFTRoundTripTest : public ::testing::Test {
protected:
    struct Stack {
        ScriptedLayer lower;
        pfttest::SleepRecorder sleeps;
        PFTLayer pft;
        Stack(uint32_t aiuLimit, uint32_t aiuMode, uint32_t aiuAddressing)
            : lower(aiuLimit)
        {
            pft.SetClock(sleeps);
            pft.SetLowerLayer(&lower);
            pft.SetAddressing(aiuAddressing);
            pft.SetMode(aiuMode);
            EXPECT_EQ(pft.RegisterTag("AF"), SUCCESSFUL);
        }
    };

    // Sends every packet and answers the fragments of each, in order.
    static std::vector<std::vector<Bytes>> SendAll(Stack& aTx, const std::vector<Bytes>& aPackets)
    {
        std::vector<std::vector<Bytes>> out;
        for (const Bytes& af : aPackets) {
            aTx.lower.cSent.clear();
            Packet unit(uint32_t(af.size()));
            EXPECT_EQ(unit.Append(uint32_t(af.size()), af.data()), SUCCESSFUL);
            unit.SetProtocol("AF");
            EXPECT_EQ(aTx.pft.Send(&unit), SUCCESSFUL);
            std::vector<Bytes> frags;
            for (auto& s : aTx.lower.cSent)
                frags.push_back(s.mBytes);
            out.push_back(frags);
        }
        return out;
    }

    static Outcome Receive(PFTLayer& aRx, Bytes* apOut)
    {
        Packet out(0);
        uint32_t timeout = 0;
        Outcome res = aRx.Receive(&out, &timeout, 0);
        if (res == SUCCESSFUL)
            *apOut = Bytes(out.View().Data(), out.View().Data() + out.GetSize());
        return res;
    }

    TempDir cDir;
    pfttest::SleepRecorder cSleeps;
};

std::vector<Bytes> Packets(const std::vector<size_t>& aSizes)
{
    std::vector<Bytes> out;
    for (size_t n = 0; n < aSizes.size(); ++n)
        out.push_back(pfttest::AfPacketOfSize(aSizes[n], uint16_t(n), uint32_t(n * 31 + aSizes[n])));
    return out;
}

} // namespace

TEST_F(PFTRoundTripTest, PacketsOfManySizesComeBackByteIdentical)
{
    std::vector<size_t> sizes = {13,   14,   50,   206,  207,  208,  209,  414,  415,  1000, 1457,
                                 1458, 1459, 2000, 2916, 2917, 4000, 4968, 5000, 7777, 8127, 8128,
                                 8500, 9000, 9999, 10000};
    std::mt19937 rng(4242);
    for (int n = 0; n < 20; ++n)
        sizes.push_back(13 + rng() % (10000 - 13 + 1));

    struct Config {
        const char* name;
        uint32_t mode, addressing, limit, errors;
    } configs[] = {
        {"fragmentation over UDP", PFTLayer::PFT_FRAGMENTATION, 0, 1472, 1},
        {"fragmentation with addresses over a file", PFTLayer::PFT_FRAGMENTATION, 1, 4968, 1},
        {"Reed-Solomon over UDP", PFTLayer::PFT_FEC, 0, 1472, 1},
        {"Reed-Solomon with addresses, E 7", PFTLayer::PFT_FEC, 1, 1472, 7},
        {"Reed-Solomon over a file, E 4", PFTLayer::PFT_FEC, 0, 4968, 4},
    };
    const std::vector<Bytes> packets = Packets(sizes);
    for (const Config& c : configs) {
        SCOPED_TRACE(c.name);
        Stack tx(c.limit, c.mode, c.addressing);
        tx.pft.SetSupportedErrors(c.errors);
        tx.pft.cFragmenter.cwPSEQ = 65530;  // across the wrap
        Stack rx(c.limit, c.mode, c.addressing);
        for (const auto& frags : SendAll(tx, packets))
            rx.lower.AddUnits(frags);
        for (size_t n = 0; n < packets.size(); ++n) {
            Bytes got;
            ASSERT_EQ(Receive(rx.pft, &got), SUCCESSFUL) << "packet " << n << " of " << packets[n].size();
            ASSERT_EQ(got, packets[n]) << "packet " << n;
        }
        // With FEC a packet goes up before its last fragments, which are
        // then dropped quietly.
        Bytes none;
        EXPECT_EQ(Receive(rx.pft, &none), TIME_OUT);
        EXPECT_EQ(rx.lower.Pending(), 0u);
        const ReceiveCounters counts = rx.pft.GetCounters();
        EXPECT_EQ(counts.miuDuplicates + counts.miuGivenUp + counts.miuFecFailed + counts.miuBadHeader, 0u);
        EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
    }
}

TEST_F(PFTRoundTripTest, UpToEPlusOneLostFragmentsPerPacketAreRecovered)
{
    std::mt19937 rng(1312);
    for (uint32_t E = 1; E <= 7; ++E) {
        SCOPED_TRACE("E " + std::to_string(E));
        Stack tx(1472, PFTLayer::PFT_FEC, 0);
        tx.pft.SetSupportedErrors(E);
        Stack rx(1472, PFTLayer::PFT_FEC, 0);
        tx.pft.cFragmenter.cwPSEQ = uint16_t(rng());

        std::vector<size_t> sizes;
        for (int n = 0; n < 25; ++n)
            sizes.push_back(13 + rng() % (10000 - 13 + 1));
        // Any packet may lose up to E + 1, the first and the last included.
        const size_t first = 0, last = sizes.size();
        const std::vector<Bytes> packets = Packets(sizes);
        const auto sent = SendAll(tx, packets);
        size_t totalLost = 0, mostLost = 0;
        for (size_t n = 0; n < sent.size(); ++n) {
            std::set<uint32_t> lost;
            if (n >= first && n < last) {
                const uint32_t f = uint32_t(sent[n].size());
                const uint32_t count = rng() % (E + 2);  // 0 .. E + 1
                while (lost.size() < std::min(count, f))
                    lost.insert(rng() % f);
            }
            totalLost += lost.size();
            mostLost = std::max(mostLost, lost.size());
            for (uint32_t j = 0; j < sent[n].size(); ++j)
                if (!lost.count(j))
                    rx.lower.AddUnit(sent[n][j]);
        }
        EXPECT_GT(totalLost, 0u);
        EXPECT_EQ(mostLost, E + 1);
        for (size_t n = 0; n < packets.size(); ++n) {
            Bytes got;
            ASSERT_EQ(Receive(rx.pft, &got), SUCCESSFUL) << "packet " << n << " of " << packets[n].size();
            ASSERT_EQ(got, packets[n]) << "packet " << n;
        }
    }
}
