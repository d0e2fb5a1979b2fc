#include "networking/layers/PFTLayerReceiveFixture.h"

using namespace pftreceivetest;

namespace {

TEST_F(PFTLayerReceiveTest, DamagedHeadersAreCountedWithoutATraceLine)
{
    const Bytes af = Af(1);
    auto frags = Plain(1, af, 100);
    Bytes badCrc = frags[1];
    badCrc[5] ^= 0x01;
    FragmentFields zeroCount{1, 0, 0};
    Bytes noCount = pfttest::Fragment(zeroCount, Bytes(10, 1));
    Bytes shortOne = {'P', 'F', 0, 1, 0};
    Bytes other = {'X', 'Y', 1, 2, 3};
    cLower.AddUnits({frags[0], badCrc, noCount, shortOne, other, frags[1], frags[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
    const ReceiveCounters counts = cRx->GetCounters();
    EXPECT_EQ(counts.miuBadHeaderCrc, 1u);
    EXPECT_EQ(counts.miuBadHeader, 2u); // Fcount 0, and the header cut short
    EXPECT_EQ(counts.miuNotDcp, 1u);
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

TEST_F(PFTLayerReceiveTest, BareAfPacketGoesUpAsItIsAndTouchesNoPacketInFlight)
{
    const Bytes bare = Af(9, 200);
    const auto fa = Plain(4, Af(1), 100);
    cLower.AddUnits({bare, fa[0], fa[1], bare, fa[2]});
    Packet out(0);
    uint32_t timeout = 0;
    ASSERT_EQ(cRx->Receive(&out, &timeout, 0), SUCCESSFUL);
    EXPECT_STREQ(out.Protocol().Text(), "AF");
    EXPECT_EQ(Bytes(out.View().Data(), out.View().Data() + out.GetSize()), bare);
    const std::vector<Bytes> got = ReceiveAll();
    EXPECT_EQ(got, (std::vector<Bytes>{bare, Af(1)}));
}

// Junk costs a turn and a count, never the packet being collected nor the
// call: one Receive takes all of it and still brings the packet up.
TEST_F(PFTLayerReceiveTest, JunkBetweenFragmentsNeitherEndsTheCallNorCostsThePacket)
{
    std::mt19937 rng(7);
    const auto a = Plain(30, Af(30, 1000), 400); // 3 fragments
    std::vector<Bytes> units = {Plain(29, Af(29), 1000)[0]};
    for (const Bytes& fragment : a) {
        units.push_back(fragment);
        for (int n = 0; n < 2000; ++n) {
            switch (n % 4) {
            case 0: units.push_back({'Q', 'Q', uint8_t(rng())}); break;
            case 1: {
                Bytes bad = fragment;
                bad[2 + rng() % 10] ^= uint8_t(1 + rng() % 255);
                units.push_back(bad);
                break;
            }
            case 2: units.push_back(pfttest::Fragment({uint16_t(rng()), 0, 0xFFFFFF}, Bytes(20, 0))); break;
            default: {
                // A valid-looking fragment of a packet never sent, far or
                // near the stream's Pseq.
                const uint16_t pseq = n % 8 == 3 ? uint16_t(31 + rng() % 4) : uint16_t(rng());
                units.push_back(pfttest::Fragment({pseq, 1, 3}, Bytes(400, uint8_t(rng()))));
                break;
            }
            }
        }
    }
    cLower.AddUnits(units);
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, Af(29));
    ASSERT_EQ(Receive(&got, 5000), SUCCESSFUL);
    EXPECT_EQ(got, Af(30, 1000));
    EXPECT_EQ(cLower.Pending(), 2000u);
    const ReceiveCounters counts = cRx->GetCounters();
    // The junk after the first two fragments, 500 of each kind each.
    EXPECT_EQ(counts.miuNotDcp, 1000u);
    EXPECT_EQ(counts.miuBadHeader, 1000u); // Fcount too large
    EXPECT_EQ(counts.miuBadHeaderCrc, 1000u);
}

// Fragments of far Pseqs, however many, never push a packet of the stream
// out of the table: they take turns in a few places of their own.
TEST_F(PFTLayerReceiveTest, FarFragmentsNeverPushOutThePacketsOfTheStream)
{
    std::mt19937 rng(11);
    cLower.AddUnits(Plain(500, Af(1), 1000));
    std::vector<Bytes> units;
    const auto a = Plain(501, Af(2), 100);
    const auto b = Plain(502, Af(3), 100);
    units.push_back(a[0]);
    units.push_back(b[0]);
    for (int n = 0; n < 5000; ++n)
        units.push_back(pfttest::Fragment({uint16_t(600 + rng() % 60000), 1, 4}, Bytes(100, 7)));
    units.insert(units.end(), {a[1], a[2], b[1], b[2]});
    cLower.AddUnits(units);
    const std::vector<Bytes> got = ReceiveAll();
    EXPECT_EQ(got, (std::vector<Bytes>{Af(1), Af(2), Af(3)}));
    EXPECT_LE(cRx->cReassembler.InFlight(), PFTReassembler::FAR_SLOTS);
}

// Bounds on what the wire may claim: nothing outside the buffers is read
// or written, nothing larger than a packet may be is handed up, and the
// fault is counted instead of written to the error trace.
TEST_F(PFTLayerReceiveTest, UntrustedHeadersCannotOverrunOrStall)
{
    const Bytes good = Af(1, 120);
    struct Case {
        const char* name;
        std::vector<Bytes> units;
        OutcomeResult result; // of the first Receive
        uint64_t badHeaders;
    };
    std::vector<Case> cases;
    {
        FragmentFields s{0, 0, 1};
        s.plen = 200; // 120 bytes present
        cases.push_back({"Plen past the data", {pfttest::Fragment(s, good)}, TIME_OUT, 1});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 81; ++j)
            units.push_back(pfttest::Fragment({0, j, 81}, Bytes(100, uint8_t(j))));
        cases.push_back({"81 fragments", units, TIME_OUT, 81});
    }
    {
        // 80 fragments is the most that is collected.
        cases.push_back({"80 fragments", Plain(0, Af(1, 8000), 100), SUCCESSFUL, 0});
    }
    {
        // Without FEC, fragment 0 begins the AF packet, which ends in the
        // last fragment.
        const Bytes notAf(100, 1);
        Bytes tooLong = Af(1, 300);
        tooLong[5] = 0xF0;
        cases.push_back({"fragment 0 that begins no AF packet",
                         {pfttest::Fragment({0, 0, 3}, notAf), pfttest::Fragment({0, 0, 3}, Bytes(tooLong.begin(),
                                                                                             tooLong.begin() + 100))},
                         TIME_OUT, 2});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 3; ++j)
            units.push_back(pfttest::Fragment({0, j, 3, true, 0, 0}, Bytes(50, 0)));
        cases.push_back({"RSk 0", units, TIME_OUT, 3});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 3; ++j)
            units.push_back(pfttest::Fragment({0, j, 3, true, 1, 255}, Bytes(17, 0)));
        cases.push_back({"RSz beyond the data", units, TIME_OUT, 3});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 3; ++j)
            units.push_back(pfttest::Fragment({0, j, 3, true, 200, 0}, Bytes(20, 0)));
        cases.push_back({"image shorter than one row", units, TIME_OUT, 3});
    }
    {
        // 8 x 1458 = 11664 bytes joined: more than a rebuilt packet may be.
        // Each but the last says so already.
        cases.push_back({"rebuilt packet over 10012 bytes", Plain(0, Af(1, 11000), 1458), TIME_OUT, 7});
    }
    {
        // A last fragment longer than fragment 0 says is of another packet.
        auto frags = Plain(0, Af(1, 10012), 1458);
        frags.back() = pfttest::Fragment({0, 6, 7}, Bytes(1458, 1));
        cases.push_back({"last fragment longer than fragment 0 says", frags, TIME_OUT, 0});
    }
    {
        // Before fragment 0, the last one alone says the packet would be
        // too long.
        const auto frags = Plain(0, Af(1, 10012), 1458);
        cases.push_back({"last fragment longer than it may be",
                         {frags[1], frags[2], pfttest::Fragment({0, 6, 7}, Bytes(1458, 1))}, TIME_OUT, 1});
    }
    cases.push_back({"rebuilt packet of 10012 bytes", Plain(0, Af(1, 10012), 1458), SUCCESSFUL, 0});
    cases.push_back({"bare AF packet over 10012 bytes", {Af(1, 10013)}, TIME_OUT, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        lower.AddUnits(c.units);
        Packet out(0);
        uint32_t timeout = 0;
        EXPECT_EQ(rx->Receive(&out, &timeout, 0), c.result);
        EXPECT_LE(out.GetSize(), PFTLayer::REASSEMBLY_CAPACITY);
        const ReceiveCounters counts = rx->GetCounters();
        EXPECT_EQ(counts.miuBadHeader, c.badHeaders);
        EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
    }
}

// Random and damaged units must never make the layer read or write outside
// its buffers (run under the address sanitizer) or hand up more than fits.
TEST_F(PFTLayerReceiveTest, MangledStreamsAreSurvived)
{
    std::mt19937 rng(20260218);
    std::vector<Bytes> pool;
    for (int n = 0; n < 6; ++n) {
        auto f = Send(Af(uint16_t(n), 200 + n * 900), n % 2 ? PFTLayer::PFT_FEC : PFTLayer::PFT_FRAGMENTATION,
                      uint16_t(n), 1 + n);
        pool.insert(pool.end(), f.begin(), f.end());
    }
    for (int round = 0; round < 3000; ++round) {
        Bytes u = pool[rng() % pool.size()];
        switch (rng() % 5) {
        case 0: // a flipped byte anywhere
            u[rng() % u.size()] ^= uint8_t(1 + rng() % 255);
            break;
        case 1: { // a header rewritten with a valid HCRC
            FragmentFields s;
            s.pseq = uint16_t(rng() % 8);
            s.fcount = 1 + rng() % 90;
            s.findex = rng() % s.fcount;
            s.fec = rng() % 2;
            s.rsk = uint8_t(rng() % 208);
            s.rsz = uint8_t(rng());
            s.plen = int(rng() % 1500);
            u = pfttest::Fragment(s, Bytes(rng() % 1500, uint8_t(rng())));
            break;
        }
        case 2: // cut short
            u.resize(rng() % u.size());
            break;
        default:
            break;
        }
        cLower.AddUnit(u);
        sNowMs += rng() % 50;
    }
    int results[3] = {0, 0, 0};
    for (int n = 0; n < 5000 && cLower.Pending() > 0; ++n) {
        Bytes got;
        const uint32_t r = static_cast<uint32_t>(Receive(&got, 0).GetResult());
        ASSERT_LT(r, 3u);
        ++results[r];
        EXPECT_LE(got.size(), PFTLayer::REASSEMBLY_CAPACITY);
        EXPECT_LE(cRx->cReassembler.InFlight(), PFTReassembler::SLOTS);
    }
    EXPECT_GT(results[static_cast<uint32_t>(SUCCESSFUL)], 0);
}

} // namespace
