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

using pfttest::Bytes;
using pfttest::FragmentFields;

namespace {

std::atomic<uint64_t> sNowMs{1000000};

// The receivers' clock: the time the test sets in sNowMs.
class TestNow final : public MonotonicClock {
public:
    uint64_t NowMs() override { return sNowMs.load(); }
    bool SleepUntilMs(uint64_t) override { return true; }
};
TestNow sTestNow;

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

} // namespace

TEST_F(PFTLayerReceiveTest, SingleFragmentPacketsInOrder)
{
    for (uint16_t pseq : {40, 41, 42})
        cLower.AddUnits(Plain(pseq, Af(pseq, 50), 1000));
    for (uint16_t pseq : {40, 41, 42}) {
        Packet out(0);
        uint32_t timeout = 321;
        ASSERT_EQ(cRx->Receive(&out, &timeout, 0), SUCCESSFUL);
        EXPECT_STREQ(out.cProtocol.Text(), "AF");
        EXPECT_EQ(Bytes(out.cBuffer, out.cBuffer + out.GetSize()), Af(pseq, 50));
    }
    EXPECT_EQ(cLower.cReceiveCalls, 3u);
    // The time-out goes down as what is left of it, the index as 0.
    for (uint32_t liuSeen : cLower.cTimeoutsSeen) {
        EXPECT_LE(liuSeen, 321u);
        EXPECT_GT(liuSeen, 0u);
    }
    EXPECT_EQ(cLower.cIndexesSeen, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(Receive(), TIME_OUT);
    EXPECT_FALSE(cDir.Exists("ERR_SYS.tra"));
}

// Whatever the order of a packet's fragments, it is whole after the last.
TEST_F(PFTLayerReceiveTest, FragmentsInAnyOrderMakeThePacket)
{
    const Bytes af = Af(1, 500);
    const auto frags = Plain(7, af, 100);  // 5 fragments
    std::vector<uint32_t> order = {0, 1, 2, 3, 4};
    int cases = 0;
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        for (uint32_t j : order)
            lower.AddUnit(frags[j]);
        Bytes got;
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        EXPECT_EQ(got, af);
        EXPECT_EQ(lower.Pending(), 0u);
        EXPECT_EQ(rx->cReassembler.InFlight(), 0u);
        ++cases;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(cases, 120);
}

// A lost fragment costs its own packet and no other, whatever it was.
TEST_F(PFTLayerReceiveTest, LostFragmentCostsOnlyItsPacket)
{
    struct Case {
        const char* name;
        uint32_t lost;
    } cases[] = {{"first", 0}, {"middle", 7}, {"last", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        const auto a = Plain(5, Af(5, 1500), 100); // 15 fragments
        const auto b = Plain(6, Af(6, 1500), 100);
        const auto d = Plain(7, Af(7, 40), 100);
        for (uint32_t j = 0; j < a.size(); ++j)
            if (j != c.lost)
                lower.AddUnit(a[j]);
        lower.AddUnits(b);
        lower.AddUnits(d);
        Bytes got;
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        EXPECT_EQ(got, Af(6, 1500));
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        EXPECT_EQ(got, Af(7, 40));
        EXPECT_EQ(rx->cReassembler.InFlight(), 1u);
        EXPECT_EQ(rx->GetStatus(), 0);
        // The broken packet is given up once it is too old; nothing else.
        sNowMs += PFTReassembler::PACKET_TIMEOUT_MS - 1;
        EXPECT_EQ(ReceiveFrom(*rx, nullptr), TIME_OUT);
        EXPECT_EQ(rx->cReassembler.InFlight(), 1u);
        sNowMs += 1;
        EXPECT_EQ(ReceiveFrom(*rx, nullptr), TIME_OUT);
        EXPECT_EQ(rx->cReassembler.InFlight(), 0u);
        const ReceiveCounters counts = rx->GetCounters();
        EXPECT_EQ(counts.miuGivenUp, 1u);
        EXPECT_EQ(counts.miuDuplicates, 0u);
    }
}

TEST_F(PFTLayerReceiveTest, ReedSolomonRebuildsWhatTheParityCovers)
{
    const Bytes af = Af(3, 1000);
    struct Case {
        const char* name;
        std::vector<uint32_t> lost;
        bool rebuilt;
    } cases[] = {
        {"fragment 4 of 11", {4}, true},
        {"fragments 4 and 5 of 11", {4, 5}, true},
        {"fragments 0 and 10 of 11", {0, 10}, true},
        {"three of 11", {2, 5, 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer lower{1472};
        auto rx = MakeReceiver(lower);
        auto frags = Send(af, PFTLayer::PFT_FEC, 100);
        auto next = Send(Af(4, 1000), PFTLayer::PFT_FEC, 101);
        ASSERT_EQ(frags.size(), 11u);
        // The layout the cases rely on: 11 fragments, RSk 200, RSz 0.
        PFTPacket probe(uint32_t(frags[0].size()));
        EXPECT_EQ(probe.Replace(uint32_t(frags[0].size()), frags[0].data()), SUCCESSFUL);
        ASSERT_EQ(probe.Parse(), SUCCESSFUL);
        ASSERT_EQ(probe.GetRSk(), 200);
        ASSERT_EQ(probe.GetRSz(), 0);

        for (uint32_t j = 0; j < frags.size(); ++j)
            if (std::find(c.lost.begin(), c.lost.end(), j) == c.lost.end())
                lower.AddUnit(frags[j]);
        lower.AddUnits(next);

        Bytes got;
        ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        if (c.rebuilt) {
            EXPECT_EQ(got, af);
            // Handed up as soon as the parity sufficed: with two lost, as
            // the last fragment came.
            ASSERT_EQ(ReceiveFrom(*rx, &got), SUCCESSFUL);
        }
        EXPECT_EQ(got, Af(4, 1000));
        EXPECT_EQ(rx->GetStatus(), 0);
    }
}

// E = 1 makes every pair of lost fragments of 11 recoverable. A packet FEC
// could rebuild waits for its missing fragments until one is known lost:
// a later packet begins, or nothing comes within the wait; a whole one
// needs no decode. Either way each packet goes up once, in order, and its
// stragglers are dropped quietly.
TEST_F(PFTLayerReceiveTest, WithFecAPacketIsRebuiltOnceAFragmentIsKnownLost)
{
    const auto a = Send(Af(3, 1000), PFTLayer::PFT_FEC, 3);
    const auto b = Send(Af(4, 1000), PFTLayer::PFT_FEC, 4);
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(b.size(), 11u);
    auto Take = [](const std::vector<Bytes>& aFrom, std::initializer_list<size_t> aIndices) {
        std::vector<Bytes> lOut;
        for (size_t i : aIndices)
            lOut.push_back(aFrom[i]);
        return lOut;
    };
    const std::vector<Bytes> aAll(a.begin(), a.end());
    const std::vector<Bytes> aNine = Take(a, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<Bytes> aLate = Take(a, {9, 10});
    struct Case {
        const char* mName;
        std::vector<std::vector<Bytes>> mFeed;
        // Lower receives when the first packet goes up.
        uint32_t miuCallsToFirst;
        std::vector<Bytes> mExpected;
    } lCases[] = {
        {"whole", {aAll}, 11, {Af(3, 1000)}},
        {"two lost, then quiet", {aNine}, 10, {Af(3, 1000)}},
        {"two lost, then the next packet", {aNine, b}, 10, {Af(3, 1000), Af(4, 1000)}},
        {"two late, after the next packet began", {aNine, Take(b, {0}), aLate, Take(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
         10, {Af(3, 1000), Af(4, 1000)}},
    };
    for (const Case& c : lCases) {
        SCOPED_TRACE(c.mName);
        ScriptedLayer lLower;
        auto lRx = MakeReceiver(lLower);
        for (const auto& lUnits : c.mFeed)
            lLower.AddUnits(lUnits);
        std::vector<Bytes> lGot;
        uint32_t liuCallsToFirst = 0;
        while (true) {
            uint32_t liuTimeout = 100;
            Packet lView;
            if (lRx->Receive(&lView, &liuTimeout, 0) != SUCCESSFUL)
                break;
            lGot.emplace_back(lView.cBuffer, lView.cBuffer + lView.cSize);
            if (liuCallsToFirst == 0)
                liuCallsToFirst = lLower.cReceiveCalls;
        }
        EXPECT_EQ(lGot, c.mExpected);
        EXPECT_EQ(liuCallsToFirst, c.miuCallsToFirst);
        EXPECT_EQ(lLower.Pending(), 0u);
        const ReceiveCounters counts = lRx->GetCounters();
        EXPECT_EQ(counts.miuDuplicates, 0u);
        EXPECT_EQ(counts.miuGivenUp, 0u);
        EXPECT_EQ(counts.miuFecFailed, 0u);
        EXPECT_EQ(lRx->cReassembler.InFlight(), 0u);
    }
}

// A whole packet needs no decode, but a fragment damaged on the way (its
// header intact) makes the joined bytes fail the AF check: the code then
// corrects what its parity covers, and what it cannot goes up as it came,
// for the AF layer to count.
TEST_F(PFTLayerReceiveTest, WithFecDamageInFragmentsThatArrivedIsCorrected)
{
    const Bytes af = Af(3, 1000);
    struct Case {
        const char* mName;
        std::vector<uint32_t> mDamaged; // fragments whose first payload bytes are flipped
        size_t miuBytes;
        bool mbCorrected;
    } lCases[] = {
        {"one bit", {2}, 1, true},
        {"one bit in each of two fragments", {0, 10}, 1, true},
        {"eight bytes of each of two fragments", {0, 6}, 8, true},
        {"most of three fragments", {1, 2, 3}, 100, false},
    };
    for (const Case& c : lCases) {
        SCOPED_TRACE(c.mName);
        ScriptedLayer lLower{1472};
        auto lRx = MakeReceiver(lLower);
        auto lFrags = Send(af, PFTLayer::PFT_FEC, 100);
        ASSERT_EQ(lFrags.size(), 11u);
        // Image byte q travels in fragment q mod 11: a fragment's first
        // payload bytes lie in the data of successive rows.
        for (uint32_t j : c.mDamaged) {
            PFTPacket lHeader(uint32_t(lFrags[j].size()));
            ASSERT_EQ(lHeader.Replace(uint32_t(lFrags[j].size()), lFrags[j].data()), SUCCESSFUL);
            ASSERT_EQ(lHeader.Parse(), SUCCESSFUL);
            for (size_t i = 0; i < c.miuBytes; ++i)
                lFrags[j][lHeader.GetHeaderSize() + i] ^= 0x10;
        }
        lLower.AddUnits(lFrags);
        Bytes lGot;
        ASSERT_EQ(ReceiveFrom(*lRx, &lGot), SUCCESSFUL);
        EXPECT_EQ(lGot == af, c.mbCorrected);
        EXPECT_EQ(lGot.size(), af.size());
    }
}

TEST_F(PFTLayerReceiveTest, RepeatedFragmentsAreCountedAndDropped)
{
    const auto a = Plain(9, Af(9), 100);
    // Twice while the packet is in flight, and again after it went up.
    cLower.AddUnits({a[0], a[0], a[1], a[1], a[2], a[0], a[2]});
    const std::vector<Bytes> got = ReceiveAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Af(9));
    EXPECT_EQ(cRx->GetCounters().miuDuplicates, 4u);
}

TEST_F(PFTLayerReceiveTest, ARecordingThatLoopsLosesNoPacket)
{
    // Six single-fragment packets, then the first three again, as a short
    // recording played in a loop delivers them.
    std::vector<Bytes> lPackets;
    for (uint16_t pseq = 0; pseq < 6; ++pseq)
        lPackets.push_back(Af(pseq, 40 + pseq * 300));
    auto Feed = [&](ScriptedLayer& aLower) {
        for (int pass = 0; pass < 2; ++pass)
            for (uint16_t pseq = 0; pseq < (pass == 0 ? 6 : 3); ++pseq)
                aLower.AddUnits(Plain(pseq, lPackets[pseq], 100));
    };

    // A recording: the stream starts again and nothing is lost.
    cRx->SetSequentialSource(true);
    Feed(cLower);
    for (int pass = 0; pass < 2; ++pass)
        for (uint16_t pseq = 0; pseq < (pass == 0 ? 6 : 3); ++pseq) {
            Bytes got;
            ASSERT_EQ(Receive(&got), SUCCESSFUL) << pass << "/" << pseq;
            EXPECT_EQ(got, lPackets[pseq]);
        }

    // A network stream: the repeats are repeats, dropped and counted.
    ScriptedLayer lower{1472};
    auto rx = MakeReceiver(lower);
    Feed(lower);
    for (uint16_t pseq = 0; pseq < 6; ++pseq)
        ASSERT_EQ(ReceiveFrom(*rx, nullptr), SUCCESSFUL);
    EXPECT_EQ(ReceiveFrom(*rx, nullptr), TIME_OUT);
    EXPECT_GT(rx->GetCounters().miuDuplicates, 0u);
}

TEST_F(PFTLayerReceiveTest, InARecordingAPacketCutShortIsGivenUpWhenTheNextBegins)
{
    cRx->SetSequentialSource(true);
    const auto a = Plain(1, Af(1), 100);
    const auto b = Plain(2, Af(2), 100);
    cLower.AddUnits({a[0], a[1], b[0], b[1], b[2]});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, Af(2));
    EXPECT_EQ(cRx->GetCounters().miuGivenUp, 1u);
    EXPECT_EQ(cRx->cReassembler.InFlight(), 0u);
}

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

TEST_F(PFTLayerReceiveTest, SequenceNumberWrapsFrom65535ToZero)
{
    const auto fz = Plain(65534, Af(3), 100);
    const auto fa = Plain(65535, Af(1), 100);
    const auto fb = Plain(0, Af(2), 100);
    cLower.AddUnits(fz);
    cLower.AddUnits({fb[0], fb[1], fa[0], fa[1], fa[2], fb[2]});
    const std::vector<Bytes> got = ReceiveAll();
    EXPECT_EQ(got, (std::vector<Bytes>{Af(3), Af(1), Af(2)}));
    EXPECT_EQ(cRx->GetCounters().miuGivenUp, 0u);
}

// A time-out or a failure below ends the call, not the packets in flight.
TEST_F(PFTLayerReceiveTest, TimeOutsAndFailuresKeepWhatCame)
{
    const Bytes af = Af(1);
    auto frags = Plain(1, af, 100);
    cLower.AddTimeOut();
    EXPECT_EQ(Receive(), TIME_OUT);
    cLower.AddUnit(frags[0]);
    cLower.AddTimeOut();
    EXPECT_EQ(Receive(), TIME_OUT);
    cLower.AddUnit(frags[1]);
    cLower.AddFailure(RECEIVE_FAILED);
    EXPECT_EQ(Receive(), FAILED);
    EXPECT_EQ(cRx->GetStatus(), RECEIVE_FAILED);
    EXPECT_EQ(cLower.GetStatus(), 0);
    cLower.AddUnit(frags[2]);
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, af);
    EXPECT_EQ(cRx->GetCounters().miuGivenUp, 0u);
}

TEST_F(PFTLayerReceiveTest, BareAfPacketGoesUpAsItIsAndTouchesNoPacketInFlight)
{
    const Bytes bare = Af(9, 200);
    const auto fa = Plain(4, Af(1), 100);
    cLower.AddUnits({bare, fa[0], fa[1], bare, fa[2]});
    Packet out(0);
    uint32_t timeout = 0;
    ASSERT_EQ(cRx->Receive(&out, &timeout, 0), SUCCESSFUL);
    EXPECT_STREQ(out.cProtocol.Text(), "AF");
    EXPECT_EQ(Bytes(out.cBuffer, out.cBuffer + out.GetSize()), bare);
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

// A source that never waits (a looping recording of fragments that never
// make a packet) ends a call after a bound of units that took nothing
// forward; what is in flight survives it.
TEST_F(PFTLayerReceiveTest, ASourceThatNeverWaitsEndsTheCallAfterIdleUnits)
{
    const auto a = Plain(3, Af(3), 100);
    cLower.AddUnit(a[0]);
    for (uint32_t n = 0; n < 2 * PFTLayer::MAX_IDLE_UNITS; ++n)
        cLower.AddUnit({'P', 'F', 1, 2, 3});
    cLower.AddUnits({a[1], a[2]});
    EXPECT_EQ(Receive(nullptr, 0), TIME_OUT);
    EXPECT_EQ(cLower.cReceiveCalls, PFTLayer::MAX_IDLE_UNITS + 1);
    EXPECT_EQ(Receive(nullptr, 0), TIME_OUT);
    Bytes got;
    ASSERT_EQ(Receive(&got, 0), SUCCESSFUL);
    EXPECT_EQ(got, Af(3));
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

// A lower layer that answers SUCCESSFUL without a unit (breaking its
// contract) gets nothing read from what an earlier one handed out.
TEST_F(PFTLayerReceiveTest, AnAnswerWithoutAUnitReadsNothingStale)
{
    {
        ScriptedLayer first{1472};
        cRx->SetLowerLayer(&first);
        first.AddUnit(Plain(1, Af(1), 100)[0]);
        EXPECT_EQ(Receive(), TIME_OUT);
    }
    ScriptedLayer second{1472};
    cRx->SetLowerLayer(&second);
    second.AddOddResult(static_cast<uint32_t>(SUCCESSFUL));
    second.AddUnits(Plain(2, Af(2), 1000));
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, Af(2));
    EXPECT_EQ(cRx->GetCounters().miuNotDcp, 1u);
}

namespace {

// A source that never waits and never runs out: every unit is a fragment
// of a packet no one will finish, each of another Pseq.
class EndlessFragments : public Layer {
public:
    EndlessFragments()
    {
        cMaxPacketSize = 1472;
        EXPECT_EQ(RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(RegisterTag("PF"), SUCCESSFUL);
    }
    Outcome Send(Packet*) override { return FAILED; }
    Outcome Receive(Packet* apPacket, uint32_t*, uint32_t) override
    {
        const Bytes lBytes = pfttest::Fragment({cwPseq++, 1, 2}, Bytes(64, 1));
        cUnit = std::make_unique<Packet>(uint32_t(lBytes.size()));
        EXPECT_EQ(cUnit->Append(uint32_t(lBytes.size()), lBytes.data()), SUCCESSFUL);
        cUnit->cProtocol = "PF";
        apPacket->ShareFrom(cUnit.get());
        ++ciuCalls;
        return SUCCESSFUL;
    }
    std::atomic<uint64_t> ciuCalls{0};

private:
    uint16_t cwPseq = 0;
    std::unique_ptr<Packet> cUnit;
};

} // namespace

// However long a call would go on, a task asked to stop leaves it at once.
TEST_F(PFTLayerReceiveTest, AStopEndsAReceiveThatWouldNotEnd)
{
    EndlessFragments lower;
    PFTLayer rx;
    rx.SetLowerLayer(&lower);
    rx.SetMode(PFTLayer::PFT_FRAGMENTATION);
    EXPECT_EQ(rx.RegisterTag("AF"), SUCCESSFUL);
    Packet view(0);
    StepTask task([&] {
        uint32_t timeout = 0; // no limit
        return rx.Receive(&view, &timeout, 0);
    });
    ASSERT_TRUE(task.successful());
    ASSERT_EQ(task.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE([&] {
        for (int n = 0; n < 5000 && lower.ciuCalls < 1000; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return lower.ciuCalls >= 1000;
    }());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(task.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_EQ(task.cSteps.load(), 1);
    EXPECT_EQ(task.cLastResult.load(), TIME_OUT);
    const uint64_t calls = lower.ciuCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lower.ciuCalls.load(), calls);
    task.destroy();
}
