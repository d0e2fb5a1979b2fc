#include "networking/layers/AFLayer.h"

#include "networking/layers/PFTLayer.h"
#include "networking/layers/PacketQueue.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using pfttest::Bytes;

namespace {

class AFLayerTest : public ::testing::Test {
protected:
    AFLayerTest()
    {
        cAf.SetLowerLayer(&cLower);
        EXPECT_EQ(cAf.RegisterTag("T"), SUCCESSFUL);
        cAf.cCrcFlag = 1;
    }

    static std::unique_ptr<Packet> Tag(const Bytes& aBytes, const char* apszProtocol = "T")
    {
        auto p = std::make_unique<Packet>(uint32_t(aBytes.size()));
        if (!aBytes.empty()) {
            EXPECT_EQ(p->Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        }
        p->SetProtocol(ProtocolName::Of(apszProtocol));
        return p;
    }

    // Payload of the AF packet with this SEQ, for the receive cases.
    static Bytes PayloadOf(uint16_t awSeq) { return pfttest::Pattern(20 + awSeq % 7, awSeq); }
    static Bytes Af(uint16_t awSeq) { return pfttest::AfPacket(awSeq, PayloadOf(awSeq)); }

    Outcome Receive(Bytes* apOut = nullptr)
    {
        Packet out(0);
        uint32_t timeout = 55;
        Outcome res = cAf.Receive(&out, &timeout, 3);
        if (res == SUCCESSFUL) {
            EXPECT_STREQ(out.Protocol().Text(), "T");
            if (apOut)
                *apOut = Bytes(out.View().Data(), out.View().Data() + out.GetSize());
        }
        return res;
    }

    // Synchronises the receiver so that it expects aiuNext.
    void ExpectNext(uint16_t awNext)
    {
        cLower.AddUnit(Af(uint16_t(awNext - 1)));
        ASSERT_EQ(Receive(), SUCCESSFUL);
        ASSERT_EQ(cAf.cSequence, awNext);
        ASSERT_EQ(cAf.cState, 2u);
    }

    TempDir cDir;
    ScriptedLayer cLower{1472};
    AFLayer cAf;
};

} // namespace

TEST_F(AFLayerTest, SendWrapsTheTagPacketWithSequenceAndCrc)
{
    EXPECT_EQ(cAf.cHeaderSize, 12u);
    EXPECT_EQ(cAf.cMaxPacketSize, 1472u - 12);
    cAf.cSequence = 5;
    auto tag = Tag({1, 2, 3});
    ASSERT_EQ(cAf.Send(tag.get()), SUCCESSFUL);
    ASSERT_EQ(cLower.cSent.size(), 1u);
    EXPECT_EQ(pfttest::Hex(cLower.cSent[0].mBytes), "41 46 00 00 00 03 00 05 90 54 01 02 03 6D 3B");
    EXPECT_EQ(cLower.cSent[0].mProtocol, "AF");
    EXPECT_EQ(cAf.cSequence, 6);

    // Without CRC, other revisions, an empty TAG packet and the wrap.
    cAf.cCrcFlag = 0;
    cAf.SetMajorRevision(0xF3);  // 3 bits kept
    cAf.SetMinorRevision(0x2F);  // 4 bits kept
    cAf.cSequence = 65535;
    auto empty = Tag({});
    ASSERT_EQ(cAf.Send(empty.get()), SUCCESSFUL);
    EXPECT_EQ(pfttest::Hex(cLower.cSent[1].mBytes), "41 46 00 00 00 00 FF FF 3F 54 00 00");
    EXPECT_EQ(cAf.cSequence, 0);
}

TEST_F(AFLayerTest, SendRefusals)
{
    auto af = Tag({1}, "AF");
    EXPECT_EQ(cAf.Send(af.get()), FAILED);
    EXPECT_EQ(cAf.GetStatus(), TAG_NOT_REGISTERED);

    auto big = Tag(Bytes(1461, 0));
    EXPECT_EQ(cAf.Send(big.get()), FAILED);
    EXPECT_EQ(cAf.GetStatus(), PACKET_TOO_LARGE);
    auto fits = Tag(Bytes(1460, 0));
    EXPECT_EQ(cAf.Send(fits.get()), SUCCESSFUL);

    cLower.RefuseSend(1, SEND_FAILED);
    cAf.cSequence = 40;
    auto tag = Tag({7});
    EXPECT_EQ(cAf.Send(tag.get()), FAILED);
    EXPECT_EQ(cAf.GetStatus(), SEND_FAILED);
    EXPECT_EQ(cAf.cSequence, 40);  // not used up
    ASSERT_EQ(cAf.Send(tag.get()), SUCCESSFUL);
    EXPECT_EQ(cLower.cSent.back().mBytes[7], 40);
}

TEST_F(AFLayerTest, InOrderPacketsAreHandedUpAsPayloadViews)
{
    for (uint16_t s : {7, 8, 9})
        cLower.AddUnit(Af(s));
    for (uint16_t s : {7, 8, 9}) {
        Bytes got;
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, PayloadOf(s));
    }
    EXPECT_EQ(cAf.cSequence, 10);
    EXPECT_EQ(cLower.cTimeoutsSeen, (std::vector<uint32_t>{55, 55, 55}));
    EXPECT_EQ(cLower.cIndexesSeen, (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(AFLayerTest, AViewKeptPastTheNextReceiveShowsNothing)
{
    // A receive view is valid until the layer's next receive; one kept
    // longer used to read the freed AF packet.
    cLower.AddUnit(Af(7));
    cLower.AddUnit(Af(8));
    Packet lFirst(0);
    uint32_t liuTimeout = 55;
    ASSERT_EQ(cAf.Receive(&lFirst, &liuTimeout, 0), SUCCESSFUL);
    ASSERT_EQ(lFirst.GetSize(), PayloadOf(7).size());
    Packet lSecond(0);
    ASSERT_EQ(cAf.Receive(&lSecond, &liuTimeout, 0), SUCCESSFUL);
    EXPECT_EQ(Bytes(lSecond.View().Data(), lSecond.View().Data() + lSecond.GetSize()), PayloadOf(8));

    EXPECT_TRUE(lFirst.ViewGone());
    EXPECT_EQ(lFirst.GetSize(), 0u);
    lFirst.ResetPositions();
    uint8_t lcByte = 0;
    EXPECT_EQ(lFirst.Read(1, &lcByte), FAILED);
    EXPECT_EQ(lFirst.GetError(), PACKET_READ_OVERFLOW);
}

TEST_F(AFLayerTest, EarlyPacketWaitsForItsTurn)
{
    ExpectNext(100);
    cLower.AddUnits({Af(101), Af(100)});
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, PayloadOf(100));
    uint32_t calls = cLower.cReceiveCalls;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, PayloadOf(101));
    EXPECT_EQ(cLower.cReceiveCalls, calls);  // from the queue
    EXPECT_EQ(cAf.cSequence, 102);
}

// A gap waits only while the packets after it could still be overtaken by
// the missing one; then it is given up and they go up in order.
TEST_F(AFLayerTest, GapIsGivenUpWhenEnoughPacketsWaitBehindIt)
{
    ExpectNext(100);
    cLower.AddUnits({Af(101), Af(102), Af(103)});
    cLower.AddTimeOut();
    cLower.AddUnits({Af(104), Af(105)});
    // Three waiting: the lower layer is asked again, and times out. The
    // three go up all the same, gap given up.
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, PayloadOf(101));
    EXPECT_EQ(cAf.GetCounters().miuAfMissing, 1u);
    for (uint16_t s : {102, 103, 104, 105}) {
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, PayloadOf(s));
    }

    // Four waiting behind a gap give it up without a time-out.
    cLower.AddUnits({Af(107), Af(108), Af(109), Af(110), Af(111)});
    const uint32_t calls = cLower.cReceiveCalls;
    for (uint16_t s : {107, 108, 109, 110, 111}) {
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, PayloadOf(s));
    }
    EXPECT_EQ(cLower.cReceiveCalls, calls + 5);
    EXPECT_EQ(cAf.GetCounters().miuAfMissing, 2u);
    EXPECT_EQ(cAf.cSequence, 112);
}

TEST_F(AFLayerTest, ReorderedPacketsComeUpInOrder)
{
    ExpectNext(100);
    cLower.AddUnits({Af(103), Af(101), Af(100), Af(102), Af(104)});
    for (uint16_t s : {100, 101, 102, 103, 104}) {
        Bytes got;
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, PayloadOf(s));
    }
    EXPECT_EQ(cAf.GetCounters().miuAfMissing, 0u);
}

// Packets a little behind came twice or too late; they are dropped and
// counted and the stream goes on where it was.
TEST_F(AFLayerTest, LateAndRepeatedPacketsAreDropped)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> arrivals;
        uint64_t late;
    } cases[] = {
        {"1 behind", {99}, 1},
        {"10 behind", {90}, 1},
        // The copy that waited goes up; the later two come too late.
        {"twice while queued", {102, 102}, 2},
        {"a repeat of the last", {99, 99, 99}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AFLayer af;
        ScriptedLayer lower{1472};
        af.SetLowerLayer(&lower);
        EXPECT_EQ(af.RegisterTag("T"), SUCCESSFUL);
        // Well past the start of the stream.
        for (uint16_t s = 70; s < 100; ++s)
            lower.AddUnit(Af(s));
        for (uint16_t s : c.arrivals)
            lower.AddUnit(Af(s));
        lower.AddUnits({Af(100), Af(101), Af(102)});
        std::vector<Bytes> got;
        for (int n = 0; n < 50 && lower.cExhaustedCalls == 0; ++n) {
            Packet out(0);
            uint32_t timeout = 0;
            if (af.Receive(&out, &timeout, 0) == SUCCESSFUL)
                got.emplace_back(out.View().Data(), out.View().Data() + out.GetSize());
        }
        ASSERT_EQ(got.size(), 33u);
        EXPECT_EQ(std::vector<Bytes>(got.end() - 4, got.end()),
                  (std::vector<Bytes>{PayloadOf(99), PayloadOf(100), PayloadOf(101), PayloadOf(102)}));
        EXPECT_EQ(af.GetCounters().miuAfLate, c.late);
    }
}

// The first packets of a stream may come in any order too: one the network
// put behind the packet the layer started with still comes up, once.
TEST_F(AFLayerTest, PacketsBeforeTheFirstOneStillComeUp)
{
    cLower.AddUnits({Af(52), Af(50), Af(51), Af(53), Af(50), Af(54)});
    std::vector<Bytes> got;
    for (int n = 0; n < 20 && cLower.cExhaustedCalls == 0; ++n) {
        Bytes one;
        if (Receive(&one) == SUCCESSFUL)
            got.push_back(one);
    }
    EXPECT_EQ(got, (std::vector<Bytes>{PayloadOf(52), PayloadOf(50), PayloadOf(51), PayloadOf(53), PayloadOf(54)}));
    // The repeat of 50.
    EXPECT_EQ(cAf.GetCounters().miuAfLate, 1u);
}

// Further than the window either way, the stream has jumped (a sender
// that started again): what was queued goes up first, then the sequence
// counts on from the jump.
TEST_F(AFLayerTest, ASequenceJumpStartsAgainThereLosingNothing)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> arrivals;
        std::vector<uint16_t> delivered;
    } cases[] = {
        {"11 ahead", {111, 112}, {111, 112}},
        {"11 behind", {89, 90}, {89, 90}},
        {"far back to 0", {0, 1}, {0, 1}},
        {"with packets queued", {102, 103, 3000, 3001}, {102, 103, 3000, 3001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cLower.Clear();
        cAf.cState = 0;
        cAf.cReorderQueue->Clear();
        ExpectNext(100);
        for (uint16_t s : c.arrivals)
            cLower.AddUnit(Af(s));
        for (uint16_t s : c.delivered) {
            Bytes got;
            ASSERT_EQ(Receive(&got), SUCCESSFUL) << s;
            EXPECT_EQ(got, PayloadOf(s));
        }
        EXPECT_EQ(cAf.cSequence, uint16_t(c.delivered.back() + 1));
        EXPECT_EQ(cAf.GetStatus(), 0);
        EXPECT_TRUE(cAf.cReorderQueue->IsEmpty());
    }
}

TEST_F(AFLayerTest, IgnoringSequenceDeliversInArrivalOrder)
{
    cAf.SetIgnoreSequence(1);
    cLower.AddUnits({Af(500), Af(3), Af(499), Af(65535)});
    for (uint16_t s : {500, 3, 499, 65535}) {
        Bytes got;
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, PayloadOf(s));
    }
    EXPECT_EQ(cAf.cSequence, 504);
}

TEST_F(AFLayerTest, BadPacketsAreCountedAndTheStreamGoesOn)
{
    ExpectNext(10);
    // A packet in the queue, then damaged ones: they are counted and
    // dropped, the queue and the synchronisation stay.
    Bytes badCrc = Af(10);
    badCrc[12] ^= 1;
    Bytes badLength = Af(10);
    badLength[5] = 0xFF;
    cLower.AddUnits({Af(11), badCrc, badLength, badCrc, Af(10)});
    testing::internal::CaptureStdout();
    Bytes got;
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    // Said once, however many come in a row.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AF Packet Parsing Failed\n");
    EXPECT_EQ(got, PayloadOf(10));
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, PayloadOf(11));
    EXPECT_EQ(cAf.GetCounters().miuBadAfCrc, 2u);
    EXPECT_EQ(cAf.GetCounters().miuBadAf, 1u);
    EXPECT_EQ(cAf.cState, 2u);
    EXPECT_EQ(cAf.GetStatus(), 0);

    // A packet of another type is passed over; a CRC-less packet with a
    // zero CRC field is accepted.
    Bytes other = {'A', 'F', 0, 0, 0, 2, 0, 12, 0x10, 'X', 1, 2, 0, 0};
    Bytes noCrc = {'A', 'F', 0, 0, 0, 1, 0, 12, 0x10, 'T', 0x77, 0, 0};
    cLower.AddUnits({other, noCrc});
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, Bytes{0x77});

    // A failure below is passed up; what waits in the queue stays.
    cLower.AddUnit(Af(14));
    cLower.AddFailure(RECEIVE_FAILED);
    EXPECT_EQ(Receive(), FAILED);
    EXPECT_EQ(cAf.GetStatus(), RECEIVE_FAILED);
    EXPECT_EQ(cAf.cReorderQueue->GetCount(), 1u);
    cLower.AddUnit(Af(13));
    for (uint16_t s : {13, 14}) {
        ASSERT_EQ(Receive(&got), SUCCESSFUL);
        EXPECT_EQ(got, PayloadOf(s));
    }

    // A result the layer does not know is reported and the read repeated.
    cLower.AddOddResult(7);
    cLower.AddUnit(Af(15));
    ASSERT_EQ(Receive(&got), SUCCESSFUL);
    EXPECT_EQ(got, PayloadOf(15));
    EXPECT_NE(cDir.ReadFile("ERR_SYS.tra").find("Assertion (0) in file \"AFLayer.cpp\" at line "),
              std::string::npos);
}

// A source that never waits, of packets never handed up, ends the call.
TEST_F(AFLayerTest, ASourceOfUselessPacketsThatNeverWaitsEndsTheCall)
{
    Bytes other = {'A', 'F', 0, 0, 0, 2, 0, 12, 0x10, 'X', 1, 2, 0, 0};
    for (uint32_t n = 0; n < 2 * AFLayer::MAX_IDLE_PACKETS; ++n)
        cLower.AddUnit(other);
    Packet out(0);
    uint32_t timeout = 0;
    EXPECT_EQ(cAf.Receive(&out, &timeout, 0), TIME_OUT);
    EXPECT_EQ(cLower.cReceiveCalls, AFLayer::MAX_IDLE_PACKETS);
}

// The whole way down and up again through a PFT layer.
TEST(AFLayerStackTest, TagPacketsSurviveThePftLayerInBothModes)
{
    TempDir dir;
    pfttest::SleepRecorder sleeps;
    for (uint32_t mode : {PFTLayer::PFT_FRAGMENTATION, PFTLayer::PFT_FEC}) {
        SCOPED_TRACE(mode);
        ScriptedLayer wire{1472};
        PFTLayer txPft;
        txPft.SetClock(sleeps);
        txPft.SetLowerLayer(&wire);
        txPft.SetAddressing(0);
        txPft.SetMode(mode);
        EXPECT_EQ(txPft.RegisterTag("AF"), SUCCESSFUL);
        AFLayer txAf;
        txAf.SetLowerLayer(&txPft);
        EXPECT_EQ(txAf.RegisterTag("T"), SUCCESSFUL);
        txAf.cCrcFlag = 1;
        EXPECT_EQ(txAf.cMaxPacketSize, 14988u);

        std::vector<Bytes> tags;
        for (size_t size : {0, 1, 500, 1446, 1447, 4000, 9988})
            tags.push_back(pfttest::Pattern(size, uint32_t(size)));
        for (const Bytes& t : tags) {
            Packet p(uint32_t(t.size()));
            if (!t.empty()) {
                EXPECT_EQ(p.Append(uint32_t(t.size()), t.data()), SUCCESSFUL);
            }
            p.SetProtocol("T");
            ASSERT_EQ(txAf.Send(&p), SUCCESSFUL);
        }

        ScriptedLayer source{1472};
        for (auto& s : wire.cSent)
            source.AddUnit(s.mBytes);
        PFTLayer rxPft;
        rxPft.SetClock(sleeps);
        rxPft.SetLowerLayer(&source);
        rxPft.SetMode(mode);
        EXPECT_EQ(rxPft.RegisterTag("AF"), SUCCESSFUL);
        AFLayer rxAf;
        rxAf.SetLowerLayer(&rxPft);
        EXPECT_EQ(rxAf.RegisterTag("T"), SUCCESSFUL);
        for (const Bytes& t : tags) {
            Packet out(0);
            uint32_t timeout = 0;
            ASSERT_EQ(rxAf.Receive(&out, &timeout, 0), SUCCESSFUL);
            EXPECT_STREQ(out.Protocol().Text(), "T");
            EXPECT_EQ(Bytes(out.View().Data(), out.View().Data() + out.GetSize()), t);
        }
    }
}

TEST(AFLayerStackTest, InANetworkStreamAReassembledPacketWhoseCrcFailsIsStillCounted)
{
    // The reassembler checks the AF CRC of each packet of a network stream
    // and the AF layer then trusts it: a packet that failed that check must
    // still meet the AF layer's own, between two that passed.
    TempDir dir;
    pfttest::SleepRecorder sleeps;
    ScriptedLayer source{1472};
    std::vector<Bytes> payloads;
    for (uint16_t i = 0; i < 3; ++i) {
        payloads.push_back(pfttest::Pattern(900, i));
        Bytes af = pfttest::AfPacket(i, payloads.back());
        if (i == 1)
            af[20] ^= 0x40; // damaged after the sender's CRC
        const size_t first = (af.size() + 1) / 2;
        pfttest::FragmentFields f;
        f.pseq = uint16_t(100 + i);
        f.fcount = 2;
        f.findex = 0;
        source.AddUnit(pfttest::Fragment(f, Bytes(af.begin(), af.begin() + long(first))));
        f.findex = 1;
        source.AddUnit(pfttest::Fragment(f, Bytes(af.begin() + long(first), af.end())));
    }
    PFTLayer rxPft;
    rxPft.SetLowerLayer(&source);
    rxPft.SetMode(PFTLayer::PFT_FRAGMENTATION);
    EXPECT_EQ(rxPft.RegisterTag("AF"), SUCCESSFUL);
    AFLayer rxAf;
    rxAf.SetLowerLayer(&rxPft);
    rxAf.SetIgnoreSequence(1);
    EXPECT_EQ(rxAf.RegisterTag("T"), SUCCESSFUL);
    for (size_t i : {0u, 2u}) {
        Packet out(0);
        uint32_t timeout = 0;
        ASSERT_EQ(rxAf.Receive(&out, &timeout, 0), SUCCESSFUL) << i;
        EXPECT_EQ(Bytes(out.View().Data(), out.View().Data() + out.GetSize()), payloads[i]) << i;
    }
    EXPECT_EQ(rxAf.GetCounters().miuBadAfCrc, 1u);
}
