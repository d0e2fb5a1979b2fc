#include "networking/PFTLayer.h"

#include "networking/PFTPacket.h"
#include "networking/PacketQueue.h"
#include "networking/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using pfttest::Bytes;
using pfttest::FragmentFields;

namespace {

size_t Count(const std::string& aText, const std::string& aWhat)
{
    size_t n = 0;
    for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1))
        ++n;
    return n;
}

class PFTLayerReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("DRM_SETTINGS_FILE", cDir.File("drm-settings.conf").c_str(), 1);
        cRx = std::make_unique<PFTLayer>();
        cRx->SetLowerLayer(&cLower);
        cRx->SetAddressing(0);
        cRx->SetMode(PFTLayer::PFT_FRAGMENTATION);
        cRx->RegisterTag("AF");
    }
    void TearDown() override { unsetenv("DRM_SETTINGS_FILE"); }

    // The fragments a sending layer makes of one AF packet.
    std::vector<Bytes> Send(const Bytes& aAf, uint32_t aiuMode, uint16_t awPseq, uint32_t aiuErrors = 1)
    {
        std::ofstream(cDir.File("drm-settings.conf"))
            << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=" << aiuErrors << "\n";
        ScriptedLayer wire{1472};
        PFTLayer tx;
        tx.SetLowerLayer(&wire);
        tx.SetMode(aiuMode);
        tx.RegisterTag("AF");
        tx.cwPSEQ = awPseq;
        Packet unit(uint32_t(aAf.size()));
        unit.Append(uint32_t(aAf.size()), aAf.data());
        unit.cProtocol = "AF";
        EXPECT_EQ(tx.Send(&unit), SUCCESSFUL);
        std::vector<Bytes> out;
        for (auto& s : wire.cSent)
            out.push_back(s.mBytes);
        return out;
    }

    // Plain fragments of a payload cut into aiCount pieces of aiSize bytes.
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

    uint32_t Receive(Bytes* apOut = nullptr, bool abCheckProtocol = true)
    {
        Packet out(0);
        uint32_t timeout = 321;
        uint32_t res = cRx->Receive(&out, &timeout, 0);
        if (res == SUCCESSFUL) {
            if (abCheckProtocol) {
                EXPECT_STREQ(out.cProtocol, "AF");
            }
            if (apOut)
                *apOut = Bytes(out.cBuffer, out.cBuffer + out.GetSize());
        }
        return res;
    }

    std::string Trace() const { return cDir.ReadFile("ERR_SYS.tra"); }

    TempDir cDir;
    pfttest::SleepRecorder cSleeps;
    ScriptedLayer cLower{1472};
    std::unique_ptr<PFTLayer> cRx;
};

} // namespace

TEST_F(PFTLayerReceiveTest, SingleFragmentPacketsInOrder)
{
    for (uint16_t pseq : {40, 41, 42})
        cLower.AddUnits(Plain(pseq, pfttest::AfPacketOfSize(50, pseq, pseq), 1000));
    for (uint16_t pseq : {40, 41, 42}) {
        Bytes got;
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, pfttest::AfPacketOfSize(50, pseq, pseq));
        EXPECT_EQ(cRx->cwPSEQ, uint16_t(pseq + 1));
    }
    EXPECT_EQ(cLower.cReceiveCalls, 3u);
    // The time-out is passed down as it is, the index as 0.
    EXPECT_EQ(cLower.cTimeoutsSeen, (std::vector<uint32_t>{321, 321, 321}));
    EXPECT_EQ(cLower.cIndexesSeen, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(Receive(), TIME_OUT);
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

TEST_F(PFTLayerReceiveTest, OutOfOrderFragmentWaitsInTheQueue)
{
    Bytes af = pfttest::AfPacketOfSize(300, 1, 1);
    auto frags = Plain(7, af, 100);
    cLower.AddUnits({frags[0], frags[2], frags[1]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
    EXPECT_EQ(cLower.cReceiveCalls, 3u);
    EXPECT_TRUE(cRx->cpcQueue->IsEmpty());
}

TEST_F(PFTLayerReceiveTest, PacketWithoutItsFirstFragmentIsSkipped)
{
    Bytes a = pfttest::AfPacketOfSize(300, 1, 1);
    Bytes b = pfttest::AfPacketOfSize(300, 2, 2);
    auto fa = Plain(10, a, 100);
    auto fb = Plain(11, b, 100);
    cLower.AddUnits({fa[1], fa[2], fb[0], fb[1], fb[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, b);
    EXPECT_EQ(cLower.cReceiveCalls, 5u);
}

TEST_F(PFTLayerReceiveTest, ReedSolomonRestoresGivenUpFragments)
{
    const Bytes af = pfttest::AfPacketOfSize(1000, 3, 3);
    struct Case {
        const char* name;
        std::vector<uint32_t> lost;
        uint32_t result;
    } cases[] = {
        {"fragment 4 of 11", {4}, SUCCESSFUL},
        {"fragments 4 and 5 of 11", {4, 5}, SUCCESSFUL},
        {"fragments 0 and 10 of 11", {0, 10}, SUCCESSFUL},
        {"three of 11", {2, 5, 8}, FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cLower.Clear();
        SetUp();
        auto first = Send(pfttest::AfPacketOfSize(100, 2, 2), PFTLayer::PFT_FEC, 99);
        auto frags = Send(af, PFTLayer::PFT_FEC, 100);
        auto next = Send(pfttest::AfPacketOfSize(1000, 4, 4), PFTLayer::PFT_FEC, 101);
        auto after = Send(pfttest::AfPacketOfSize(1000, 5, 5), PFTLayer::PFT_FEC, 102);
        ASSERT_EQ(frags.size(), 11u);
        // Check the layout the cases rely on: 11 fragments, RSk 200, RSz 0.
        PFTPacket probe(uint32_t(frags[0].size()));
        probe.cSize = 0;
        probe.Append(uint32_t(frags[0].size()), frags[0].data());
        ASSERT_EQ(probe.Parse(), SUCCESSFUL);
        ASSERT_EQ(probe.GetRSk(), 200);
        ASSERT_EQ(probe.GetRSz(), 0);

        cLower.AddUnits(first);
        for (uint32_t j = 0; j < frags.size(); ++j)
            if (std::find(c.lost.begin(), c.lost.end(), j) == c.lost.end())
                cLower.AddUnit(frags[j]);
        cLower.AddUnits(next);
        cLower.AddUnits(after);

        ASSERT_EQ(Receive(), SUCCESSFUL);
        Bytes got;
        ASSERT_EQ(Receive(&got), c.result);
        if (c.result == SUCCESSFUL) {
            EXPECT_EQ(got, af);
            ASSERT_EQ(Receive(&got), SUCCESSFUL);
            EXPECT_EQ(got, pfttest::AfPacketOfSize(1000, 4, 4));
        }
        else {
            EXPECT_EQ(cRx->GetStatus(), 0);
            // The machine starts over: the next packet's early fragments
            // went with the queue; the one after comes through.
            ASSERT_EQ(Receive(&got), SUCCESSFUL);
            EXPECT_EQ(got, pfttest::AfPacketOfSize(1000, 5, 5));
        }
    }
}

TEST_F(PFTLayerReceiveTest, GivingUpWaitsForThreeQueuedFragments)
{
    // Fragment 4 lost: 5, 6, 7 are queued, then 4 is given up and the three
    // come from the queue without further reads.
    auto frags = Send(pfttest::AfPacketOfSize(1000, 3, 3), PFTLayer::PFT_FEC, 0);
    for (uint32_t j = 0; j < 11; ++j)
        if (j != 4)
            cLower.AddUnit(frags[j]);
    ASSERT_EQ(Receive(), SUCCESSFUL);
    EXPECT_EQ(cLower.cReceiveCalls, 10u);
    EXPECT_EQ(cLower.Pending(), 0u);
}

TEST_F(PFTLayerReceiveTest, WithoutFecALostFragmentIsWaitedForUntilTooFar)
{
    Bytes af = pfttest::AfPacketOfSize(1500, 1, 1);
    auto a = Plain(5, af, 100);  // 15 fragments
    ASSERT_EQ(a.size(), 15u);
    auto b = Plain(6, af, 100);
    // Fragment 3 lost: 4 .. 13 are within 10 and queued, 14 is too far.
    for (uint32_t j = 0; j < 15; ++j)
        if (j != 3)
            cLower.AddUnit(a[j]);
    cLower.AddUnits(b);
    EXPECT_EQ(Receive(), FAILED);
    EXPECT_EQ(cRx->GetStatus(), 0);
    EXPECT_EQ(cLower.cReceiveCalls, 14u);
    EXPECT_EQ(cRx->cidwRxState, 0u);
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
    EXPECT_TRUE(cRx->cpcQueue->IsEmpty());
}

TEST_F(PFTLayerReceiveTest, JumpToAFarFirstFragmentStartsOverWithoutLoss)
{
    // A recording played in a loop: after its last packet (Pseq 120) the
    // stream starts again at its first one (Pseq 100). That first packet,
    // here of three fragments, must be delivered, not dropped.
    Bytes last = pfttest::AfPacketOfSize(40, 120, 120);
    Bytes first = pfttest::AfPacketOfSize(300, 100, 100);
    cLower.AddUnits(Plain(120, last, 100));
    cLower.AddUnits(Plain(100, first, 100));
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, last);
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, first);
    EXPECT_EQ(cRx->cwPSEQ, 101);

    // A far fragment in the middle of a packet still ends that call.
    Bytes next = pfttest::AfPacketOfSize(300, 101, 101);
    auto frags = Plain(101, next, 100);
    cLower.AddUnits({frags[0], frags[1]});
    cLower.AddUnits(Plain(500, last, 100));
    EXPECT_EQ(Receive(), FAILED);
}

TEST_F(PFTLayerReceiveTest, LateFirstFragmentRestartsOnlyWhenTheStreamLoops)
{
    // Six single-fragment packets, then the first three again, as a short
    // recording played in a loop delivers them.
    std::vector<Bytes> lPackets;
    for (uint16_t pseq = 0; pseq < 6; ++pseq)
        lPackets.push_back(pfttest::AfPacketOfSize(40, pseq, pseq));
    auto Feed = [&] {
        for (int pass = 0; pass < 2; ++pass)
            for (uint16_t pseq = 0; pseq < (pass == 0 ? 6 : 3); ++pseq)
                cLower.AddUnits(Plain(pseq, lPackets[pseq], 100));
    };

    // A recording: the stream starts again and nothing is lost.
    cRx->SetRestartOnLateFirstFragment(true);
    Feed();
    for (int pass = 0; pass < 2; ++pass)
        for (uint16_t pseq = 0; pseq < (pass == 0 ? 6 : 3); ++pseq) {
            Bytes got;
            ASSERT_EQ(Receive(&got), SUCCESSFUL) << pass << "/" << pseq;
            EXPECT_EQ(got, lPackets[pseq]);
        }

    // A network stream: late packets wait in the queue as late duplicates
    // would, and the three are given up together.
    cLower.Clear();
    cRx = std::make_unique<PFTLayer>();
    cRx->SetLowerLayer(&cLower);
    cRx->SetMode(PFTLayer::PFT_FRAGMENTATION);
    cRx->RegisterTag("AF");
    Feed();
    for (uint16_t pseq = 0; pseq < 6; ++pseq)
        ASSERT_EQ(Receive(), SUCCESSFUL);
    EXPECT_EQ(Receive(), TIME_OUT);
}

TEST_F(PFTLayerReceiveTest, LostSingleFragmentPacketCostsTheNextThree)
{
    for (uint16_t pseq = 0; pseq < 7; ++pseq)
        if (pseq != 1)
            cLower.AddUnits(Plain(pseq, pfttest::AfPacketOfSize(40, pseq, pseq), 100));
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, pfttest::AfPacketOfSize(40, 0, 0));
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, pfttest::AfPacketOfSize(40, 5, 5));
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, pfttest::AfPacketOfSize(40, 6, 6));
}

TEST_F(PFTLayerReceiveTest, BadHeaderCrcIsDroppedWithOneTraceLine)
{
    Bytes af = pfttest::AfPacketOfSize(300, 1, 1);
    auto frags = Plain(1, af, 100);
    Bytes bad = frags[1];
    bad[5] ^= 0x01;
    cLower.AddUnits({frags[0], bad, frags[1], frags[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
    std::string trace = Trace();
    EXPECT_EQ(Count(trace, "\n"), 1u);
    EXPECT_EQ(Count(trace, "Assertion (0) in file \"PFTLayer.cpp\" at line "), 1u);
}

TEST_F(PFTLayerReceiveTest, SequenceNumberWrapsToOnePacketAhead)
{
    Bytes a = pfttest::AfPacketOfSize(300, 1, 1);
    Bytes b = pfttest::AfPacketOfSize(300, 2, 2);
    Bytes z = pfttest::AfPacketOfSize(300, 3, 3);
    auto f0 = Plain(65534, z, 100);
    auto fa = Plain(65535, a, 100);
    auto fb = Plain(0, b, 100);
    // Expecting 65535/0: fragments of packet 0 are one packet ahead and
    // wait; far away they would end the call.
    cLower.AddUnits(f0);
    cLower.AddUnits({fb[0], fb[1], fa[0], fa[1], fa[2], fb[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, z);
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, a);
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, b);
    EXPECT_EQ(cRx->cwPSEQ, 1);
}

TEST_F(PFTLayerReceiveTest, TimeOutsAndFailuresOfTheLowerLayer)
{
    Bytes af = pfttest::AfPacketOfSize(300, 1, 1);
    auto frags = Plain(1, af, 100);
    // While waiting for a first fragment.
    cLower.AddTimeOut();
    EXPECT_EQ(Receive(), TIME_OUT);
    EXPECT_EQ(cRx->cidwRxState, 0u);
    // In the middle of a packet.
    cLower.AddUnits({frags[0], frags[1]});
    cLower.AddTimeOut();
    EXPECT_EQ(Receive(), TIME_OUT);
    // A failure carries the lower layer's status up.
    cLower.AddUnit(frags[0]);
    cLower.AddFailure(RECEIVE_FAILED);
    EXPECT_EQ(Receive(), FAILED);
    EXPECT_EQ(cRx->GetStatus(), RECEIVE_FAILED);
    EXPECT_EQ(cLower.GetStatus(), 0);
    // Afterwards the machine waits for a first fragment again.
    cLower.AddUnits({frags[2], frags[0], frags[1], frags[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
}

TEST_F(PFTLayerReceiveTest, BareAfPacketIsHandedUpUnchanged)
{
    Bytes bare = pfttest::AfPacketOfSize(200, 9, 9);
    Bytes a = pfttest::AfPacketOfSize(300, 1, 1);
    Bytes b = pfttest::AfPacketOfSize(300, 2, 2);
    auto fa = Plain(4, a, 100);
    auto fb = Plain(20, b, 100);
    auto fc = Plain(21, a, 100);
    // Alone at the start; in the middle of a fragmented packet, which it
    // replaces; then fragments of any Pseq start a packet again, and a
    // stray later fragment is ignored.
    cLower.AddUnits({bare, fa[0], fa[1], bare, fb[1], fb[0], fb[1], fb[2], fc[0], fc[1], fc[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, bare);
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, bare);
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, b);
    EXPECT_EQ(cLower.cReceiveCalls, 8u);
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, a);
}

TEST_F(PFTLayerReceiveTest, FullQueueDropsTheFragmentWithATraceLine)
{
    Bytes data = pfttest::Pattern(3000, 1);
    auto frags = Plain(0, data, 100);  // 30 fragments, no FEC
    cLower.AddUnit(frags[0]);
    for (int n = 0; n < 21; ++n)
        cLower.AddUnit(frags[2]);
    EXPECT_EQ(Receive(), TIME_OUT);
    EXPECT_EQ(Count(Trace(), "Assertion (res==SUCCESSFUL) in file \"PFTLayer.cpp\""), 1u);
}

// Bounds on what the wire may claim.
TEST_F(PFTLayerReceiveTest, UntrustedHeadersCannotOverrunOrStall)
{
    const Bytes good = pfttest::AfPacketOfSize(120, 1, 1);
    struct Case {
        const char* name;
        std::vector<Bytes> units;
        uint32_t result;   // of the first Receive
        size_t traceLines; // "Assertion (0)" lines
    };
    std::vector<Case> cases;
    {
        FragmentFields s{0, 0, 1};
        s.plen = 200;  // 120 bytes present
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
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 80; ++j)
            units.push_back(pfttest::Fragment({0, j, 80}, Bytes(100, uint8_t(j))));
        cases.push_back({"80 fragments", units, SUCCESSFUL, 0});
    }
    {
        // Every other fragment of an 80-fragment protected packet lost: 40
        // given up, more than are tracked.
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 80; j += 2)
            units.push_back(pfttest::Fragment({0, j, 80, true, 200, 0}, Bytes(100, 0)));
        for (uint32_t j = 0; j < 4; ++j)
            units.push_back(pfttest::Fragment({1, j, 80, true, 200, 0}, Bytes(100, 0)));
        cases.push_back({"40 given up", units, FAILED, 0});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 3; ++j)
            units.push_back(pfttest::Fragment({0, j, 3, true, 0, 0}, Bytes(50, 0)));
        cases.push_back({"RSk 0", units, FAILED, 0});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 3; ++j)
            units.push_back(pfttest::Fragment({0, j, 3, true, 1, 255}, Bytes(17, 0)));
        cases.push_back({"RSz beyond the data", units, FAILED, 0});
    }
    {
        std::vector<Bytes> units;
        for (uint32_t j = 0; j < 3; ++j)
            units.push_back(pfttest::Fragment({0, j, 3, true, 200, 0}, Bytes(20, 0)));
        cases.push_back({"image shorter than one row", units, FAILED, 0});
    }
    {
        // 8 x 1458 = 11664 bytes joined: more than a rebuilt packet may be.
        Bytes big = pfttest::AfPacketOfSize(11000, 1, 1);
        cases.push_back({"rebuilt packet over 10012 bytes", Plain(0, big, 1458), FAILED, 1});
    }
    {
        Bytes edge = pfttest::AfPacketOfSize(10012, 1, 1);
        cases.push_back({"rebuilt packet of 10012 bytes", Plain(0, edge, 1458), SUCCESSFUL, 0});
    }
    {
        Bytes big = pfttest::AfPacketOfSize(10013, 1, 1);
        cases.push_back({"bare AF packet over 10012 bytes", {big}, FAILED, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;  // a trace file of its own
        ScriptedLayer lower{1472};
        PFTLayer rx;
        rx.SetLowerLayer(&lower);
        rx.SetMode(PFTLayer::PFT_FRAGMENTATION);
        rx.RegisterTag("AF");
        lower.AddUnits(c.units);
        Packet out(0);
        uint32_t timeout = 0;
        EXPECT_EQ(rx.Receive(&out, &timeout, 0), c.result);
        EXPECT_LE(out.GetSize(), PFTLayer::REASSEMBLY_CAPACITY);
        EXPECT_EQ(Count(dir.ReadFile("ERR_SYS.tra"), "Assertion (0) in file"), c.traceLines);
    }
}

// Random and damaged units must never make the layer read or write outside
// its buffers (run under the address sanitizer) or hand up more than fits.
TEST_F(PFTLayerReceiveTest, MangledStreamsAreSurvived)
{
    std::mt19937 rng(20260218);
    std::vector<Bytes> pool;
    for (int n = 0; n < 6; ++n) {
        auto f = Send(pfttest::AfPacketOfSize(200 + n * 900, uint16_t(n), n), n % 2 ? PFTLayer::PFT_FEC
                                                                                   : PFTLayer::PFT_FRAGMENTATION,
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
    }
    int results[3] = {0, 0, 0};
    for (int n = 0; n < 5000 && cLower.Pending() > 0; ++n) {
        Bytes got;
        uint32_t r = Receive(&got, false);
        ASSERT_LT(r, 3u);
        ++results[r];
        EXPECT_LE(got.size(), PFTLayer::REASSEMBLY_CAPACITY);
    }
    EXPECT_GT(results[SUCCESSFUL], 0);
}
